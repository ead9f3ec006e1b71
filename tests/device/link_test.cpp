// The session's connection itself: the addresses it reaches, how it comes back after a loss, and
// what a loss or a stray byte leaves of a frame.
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <memory>

#include "LinkTest.h"
#include "device/Synchronisation.h"
#include "link/Wire.h"

namespace {

using namespace devicetest;

TEST_F(LinkTest, ReachesAnIpv6Address) {
  QTcpServer v6;
  if (!v6.listen(QHostAddress::LocalHostIPv6)) GTEST_SKIP() << "no IPv6 loopback here";
  DeviceSession& s = openOn("::1", v6.serverPort());
  ASSERT_TRUE(waitFor([&] { return s.connected(); }));
  // The wait above ran the event loop, which may have taken the connection already.
  ASSERT_TRUE(v6.hasPendingConnections() || v6.waitForNewConnection(3000));
  const std::unique_ptr<QTcpSocket> device(v6.nextPendingConnection());
  ASSERT_TRUE(device);
  auto& sync = operation<Synchronisation>();
  QSignalSpy ended(&sync, &DeviceOperation::finished);
  ASSERT_TRUE(s.start(sync));
  ASSERT_TRUE(device->bytesAvailable() > 0 || device->waitForReadyRead(3000));
  char got = 0;
  EXPECT_EQ(device->read(&got, 1), 1);
  EXPECT_EQ(static_cast<std::uint8_t>(got), wire::kCmdProbe);
  device->abort();
  ASSERT_TRUE(ended.wait(3000));
  EXPECT_EQ(sync.outcome().ending, Outcome::Ending::LinkLost);
}

// "localhost" may name ::1 first while the simulator listens on 127.0.0.1 only: each address of
// the name is tried.
TEST_F(LinkTest, ReachesTheDeviceByAHostName) {
  DeviceSession& s = openOn("localhost", sim.port());
  ASSERT_TRUE(waitFor([&] { return s.connected(); }));
  auto& sync = operation<Synchronisation>();
  EXPECT_TRUE(s.run(sync).success());
  EXPECT_EQ(sync.answer(), wire::kRecSoftware);
}

// Between operations nothing is waiting for the link, yet it comes back each time the device
// drops it, on a new connection the next operation uses.
TEST_F(LinkTest, ReconnectsAfterTheDeviceDropsAnIdleLink) {
  DeviceSession& s = connectTaken();
  for (std::uint64_t n = 2; n <= 4; ++n) {
    SCOPED_TRACE(n);
    QSignalSpy link(&s, &DeviceSession::linkChanged);
    sim.dropConnection();
    ASSERT_TRUE(waitFor([&] { return s.connected() && s.connection() == n && link.size() >= 2; }));
    EXPECT_FALSE(link.at(0).at(0).toBool());
    EXPECT_TRUE(link.last().at(0).toBool());
    auto& sync = operation<Synchronisation>();
    EXPECT_TRUE(s.run(sync).success());
    EXPECT_EQ(sim.stats().connections, n);
  }
}

// The probe's answer (a frame of 8 bytes) is cut inside the length word, right after it and
// inside the payload, and the device closes: what came of it must not be taken as the start of
// the next connection's first frame.
TEST_F(LinkTest, AFrameCutByALostConnectionIsNotCompletedFromTheNext) {
  for (const int cut : {1, 4, 6}) {
    SCOPED_TRACE(cut);
    sim::SimConfig config;
    config.cutNextAnswerAt = cut;
    DeviceSession& s = connectTaken(config);
    const std::size_t before = sim.stats().connections;
    auto& cutShort = operation<Synchronisation>();
    EXPECT_EQ(s.run(cutShort).ending, Outcome::Ending::LinkLost);
    ASSERT_TRUE(waitFor([&] { return s.connected() && sim.stats().connections == before + 1; }));
    auto& sync = operation<Synchronisation>();
    EXPECT_TRUE(s.run(sync).success());
    EXPECT_EQ(sync.answer(), wire::kRecSoftware);
    EXPECT_EQ(sync.identificationText().toStdString(), "LAN V03; ZAQ0010 V109");
  }
}

// One stray byte before the probe's answer makes an in-range length word (0x0810) that swallows
// every answer behind it. Once the operation has timed out the session drops that connection by
// itself, at once, and the next operation runs on the new one.
TEST_F(LinkTest, AStrayByteLeavesAFrameOpenUntilTheConnectionIsDropped) {
  sim::SimConfig config;
  config.garbageOnce = {0x10};
  DeviceSession& s = connectTaken(config);
  auto& swallowed = operation<Synchronisation>();
  QSignalSpy ended(&swallowed, &DeviceOperation::finished);
  ASSERT_TRUE(s.start(swallowed));
  ASSERT_TRUE(waitFor([&] { return sim.stats().answerWrites >= 1; }));
  QTest::qWait(100);  // the answer is in; the frame it opened is not complete
  EXPECT_TRUE(ended.isEmpty());
  s.timeOutNow();
  ASSERT_TRUE(ended.wait(1000));
  EXPECT_EQ(swallowed.outcome().ending, Outcome::Ending::TimedOut);
  EXPECT_EQ(swallowed.answer(), -1);

  // Without another operation asking for it.
  ASSERT_TRUE(waitFor([&] { return s.connected() && sim.stats().connections == 2; }, 1000));
  auto& sync = operation<Synchronisation>();
  EXPECT_TRUE(s.run(sync).success());
  EXPECT_EQ(sync.answer(), wire::kRecSoftware);
  EXPECT_EQ(sim.stats().connections, 2u);
}

}  // namespace
