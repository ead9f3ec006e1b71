// The display scan against the simulator: the picture, the acknowledgements on the wire, the
// device's refusals and faulty columns, the time-out, a lost link and the cancel.
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "device/ScanOperation.h"
#include "display/DevicePixelColor.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using devicetest::DeviceTest;
using devicetest::waitFor;

// No device pixel converts to this colour: whatever the scan draws stands out.
const QColor kUntouched(1, 2, 3);

QImage blankImage() {
  QImage image(810, 490, QImage::Format_RGB888);
  image.fill(kUntouched);
  return image;
}

// The first `columns` columns of the area drawn from the simulator's test picture, at the frame
// offset of 5 pixels.
QImage expectedPicture(const ScanArea& area, int columns) {
  QImage expected = blankImage();
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < area.height; ++j) {
      const display::Rgb c =
          display::DevicePixelColor(sim::testPicturePixel(area.x + i, area.y + j));
      expected.setPixelColor(i + 5, j + 5, QColor(c.r, c.g, c.b));
    }
  }
  return expected;
}

std::string firstDifference(const QImage& got, const QImage& want) {
  if (got.size() != want.size() || got.format() != want.format()) return "size or format differs";
  for (int y = 0; y < want.height(); ++y) {
    for (int x = 0; x < want.width(); ++x) {
      if (got.pixel(x, y) != want.pixel(x, y)) {
        return "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
               got.pixelColor(x, y).name().toStdString() + ", not " +
               want.pixelColor(x, y).name().toStdString();
      }
    }
  }
  return {};
}

Bytes requestBytes(const ScanArea& a) {
  return {8,
          static_cast<std::uint8_t>(a.x),
          static_cast<std::uint8_t>(a.x >> 8),
          static_cast<std::uint8_t>(a.y),
          static_cast<std::uint8_t>(a.y >> 8),
          static_cast<std::uint8_t>(a.width),
          static_cast<std::uint8_t>(a.width >> 8),
          static_cast<std::uint8_t>(a.height),
          static_cast<std::uint8_t>(a.height >> 8),
          0};
}

// What the device received: the scan request first, then acknowledgements (zero bytes), and
// anything else.
struct ScanTraffic {
  Bytes request;
  std::size_t acks = 0;
  std::vector<Bytes> others;
};

ScanTraffic scanTraffic(const sim::DeviceSimulator& sim) {
  ScanTraffic t;
  for (const Bytes& command : sim.commandLog()) {
    if (t.request.empty() && !command.empty() && command[0] == 8) {
      t.request = command;
    } else if (std::all_of(command.begin(), command.end(), [](std::uint8_t b) { return b == 0; })) {
      t.acks += command.size();
    } else {
      t.others.push_back(command);
    }
  }
  return t;
}

// The violations the device saw, once late traffic has had time to arrive.
std::vector<std::string> violationsAfterSettling(const sim::DeviceSimulator& sim) {
  QTest::qWait(100);
  return sim.stats().violations;
}

TEST_F(DeviceTest, AScanCopiesTheAreaAndAcknowledgesEveryColumn) {
  DeviceSession& s = connect();
  for (const ScanArea area :
       {ScanArea{0, 0, 800, 480}, ScanArea{123, 45, 300, 200}, ScanArea{0, 93, 648, 387},
        ScanArea{790, 470, 10, 3}, ScanArea{400, 10, 1, 100}}) {
    SCOPED_TRACE(std::to_string(area.x) + "," + std::to_string(area.y) + " " +
                 std::to_string(area.width) + "x" + std::to_string(area.height));
    sim.clearLog();
    auto& scan = operation<ScanOperation>(area, blankImage());
    std::vector<Progress> seen;
    QObject::connect(&scan, &DeviceOperation::progressed, &scan,
                     [&](const Progress& p) { seen.push_back(p); });
    const Outcome outcome = s.run(scan);

    EXPECT_EQ(outcome.ending, Outcome::Ending::Done);
    EXPECT_EQ(outcome.text.toStdString(), "All data received!");
    EXPECT_EQ(scan.columns(), area.width);
    EXPECT_EQ(scan.deviceState(), 0);
    EXPECT_EQ(firstDifference(scan.image(), expectedPicture(area, area.width)), "");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().done, area.width);
    EXPECT_EQ(seen.back().total, area.width);
    EXPECT_EQ(seen.back().percent, 100);
    EXPECT_TRUE(seen.back().picture == scan.image());
    // The last columns are acknowledged after the scan has ended.
    EXPECT_TRUE(waitFor([&] { return sim.stats().scanAcks == std::size_t(area.width); }, 1000));
    const ScanTraffic t = scanTraffic(sim);
    EXPECT_EQ(t.request, requestBytes(area));
    EXPECT_EQ(t.acks, std::size_t(area.width));
    EXPECT_TRUE(t.others.empty());
    EXPECT_EQ(violationsAfterSettling(sim), std::vector<std::string>{});
  }
}

// One column in flight at a time, so the moment of the failure is exact. Nothing is
// acknowledged after it, and nothing else is sent.
TEST_F(DeviceTest, ARefusalOrAFaultyColumnEndsTheScan) {
  struct Case {
    const char* name;
    int wrongLengthAt, outOfOrderAt, status, height;
    std::int32_t state;
    int drawn;
  };
  for (const Case c : {Case{"wrong length", 20, -1, 0, 50, 6, 20},
                       Case{"wrong length, first column", 0, -1, 0, 50, 6, 0},
                       Case{"last index one too high", -1, 39, 0, 50, 6, 39},
                       Case{"refused with status 3", -1, -1, 3, 50, 3, 0},
                       // Columns of E = 4 bytes read as status records: the second one refuses.
                       Case{"height 1", -1, -1, 0, 1, 1, 0}}) {
    SCOPED_TRACE(c.name);
    sim::SimConfig config;
    config.scanWindow = c.height == 1 ? 2 : 1;
    config.scanWrongLengthAt = c.wrongLengthAt;
    config.scanOutOfOrderAt = c.outOfOrderAt;
    config.scanStatus = c.status;
    DeviceSession& s = connect(config);
    sim.clearLog();
    const ScanArea area{10, 20, 40, c.height};
    auto& scan = operation<ScanOperation>(area, blankImage());
    const Outcome outcome = s.run(scan);

    EXPECT_EQ(outcome.ending, Outcome::Ending::Failed);
    EXPECT_EQ(outcome.text.toStdString(), "Device doesn't respond!");
    EXPECT_EQ(scan.deviceState(), c.state);
    EXPECT_EQ(scan.columns(), c.drawn);
    EXPECT_EQ(firstDifference(scan.image(), expectedPicture(area, c.drawn)), "");
    EXPECT_EQ(violationsAfterSettling(sim), std::vector<std::string>{});
    const ScanTraffic t = scanTraffic(sim);
    EXPECT_EQ(t.request, requestBytes(area));
    EXPECT_EQ(t.acks, std::size_t(c.drawn));
    EXPECT_TRUE(t.others.empty());
  }
}

TEST_F(DeviceTest, AScanThatFallsSilentTimesOut) {
  sim::SimConfig config;
  config.scanSilentAt = 30;
  DeviceSession& s = connect(config);
  const ScanArea area{10, 20, 40, 50};
  auto& scan = operation<ScanOperation>(area, blankImage());
  QElapsedTimer clock;
  clock.start();
  const Outcome outcome = s.run(scan);
  EXPECT_EQ(outcome.ending, Outcome::Ending::TimedOut);
  EXPECT_EQ(outcome.text.toStdString(), "Timeout: Device doesn't respond!");
  EXPECT_GE(clock.elapsed(), 4900);
  EXPECT_LT(clock.elapsed(), 6000);
  EXPECT_EQ(scan.columns(), 30);
  EXPECT_EQ(firstDifference(scan.image(), expectedPicture(area, 30)), "");
  const ScanTraffic t = scanTraffic(sim);
  EXPECT_EQ(t.acks, 30u);
  EXPECT_TRUE(t.others.empty());
}

// The device drops the link after the k-th acknowledged column: the scan ends with the lost
// link's text, and nothing of it goes out on the next connection.
TEST_F(DeviceTest, ALostLinkEndsTheScan) {
  for (const int dropAfterAcks : {0, 1, 25}) {
    SCOPED_TRACE(dropAfterAcks);
    sim::SimConfig config;
    config.scanWindow = 1;
    DeviceSession& s = connect(config);
    sim.clearLog();
    std::atomic<int> acks{0};
    sim.setCommandListener([&](const Bytes& command) {
      if (command[0] == 0) acks += static_cast<int>(command.size());
      if ((command[0] == 8 && dropAfterAcks == 0) || (command[0] == 0 && acks == dropAfterAcks)) {
        sim.dropConnection();
      }
    });
    auto& scan = operation<ScanOperation>(ScanArea{10, 20, 40, 50}, blankImage());
    const Outcome outcome = s.run(scan);
    EXPECT_EQ(outcome.ending, Outcome::Ending::LinkLost);
    EXPECT_EQ(outcome.text.toStdString(), "Connection to the device lost!");
    EXPECT_LE(scan.columns(), dropAfterAcks + 1);
    ASSERT_TRUE(waitFor([&] { return s.connected(); }));
    QTest::qWait(100);
    sim.setCommandListener(nullptr);
    const ScanTraffic t = scanTraffic(sim);
    EXPECT_EQ(t.acks, std::size_t(dropAfterAcks));
    EXPECT_TRUE(t.others.empty());
  }
}

// A cancel tells the device to stop; what it sends after that is neither drawn nor acknowledged.
TEST_F(DeviceTest, ACancelledScanTellsTheDeviceToStop) {
  DeviceSession& s = connect();
  const ScanArea area{0, 0, 800, 480};
  auto& scan = operation<ScanOperation>(area, blankImage());
  sim.setCommandListener([&](const Bytes& command) {
    if (command[0] == 0 && sim.stats().scanAcks >= 100) scan.cancel();
  });
  const Outcome outcome = s.run(scan);
  sim.setCommandListener(nullptr);

  EXPECT_EQ(outcome.ending, Outcome::Ending::Cancelled);
  EXPECT_EQ(outcome.text.toStdString(), "Device doesn't respond!");
  EXPECT_GE(scan.columns(), 100);
  EXPECT_LT(scan.columns(), 200);
  EXPECT_EQ(firstDifference(scan.image(), expectedPicture(area, scan.columns())), "");
  EXPECT_TRUE(waitFor([&] { return sim.stats().scanCancels == 1; }, 1000));
  EXPECT_EQ(violationsAfterSettling(sim), std::vector<std::string>{});
  const ScanTraffic t = scanTraffic(sim);
  EXPECT_LE(t.acks, std::size_t(scan.columns()));
  EXPECT_EQ(t.others, std::vector<Bytes>{Bytes{10}});
  EXPECT_EQ(sim.commandLog().back(), Bytes{10});
}

}  // namespace
