#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "link/DeviceAddress.h"
#include "link/Dispatcher.h"
#include "link/FrameReader.h"
#include "link/Identification.h"
#include "link/Wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes frame(const Bytes& payload) {
  Bytes out(4);
  wire::writeLe32(out.data(), static_cast<std::uint32_t>(payload.size() + 4));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes lengthWord(std::uint32_t length) {
  Bytes out(4);
  wire::writeLe32(out.data(), length);
  return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Feeds the segments one after the other, draining after each, and collects the payloads.
std::vector<Bytes> feed(FrameReader& reader, const std::vector<Bytes>& segments) {
  std::vector<Bytes> out;
  for (const Bytes& segment : segments) {
    reader.append(segment.data(), segment.size());
    reader.drain([&out](Bytes&& payload) { out.push_back(std::move(payload)); });
  }
  return out;
}

struct FrameCase {
  const char* name;
  std::vector<Bytes> segments;
  std::vector<Bytes> expected;
  std::int64_t pendingAfter;
};

TEST(FrameReader, CutsTheStreamIntoPayloads) {
  const Bytes four{85, 0, 0, 0};
  const Bytes eight{18, 3, 0, 0, 0x10, 0, 0x09, 0x01};
  Bytes big(8200, 0xAB);
  const Bytes twoFrames = frame(four) + frame(eight);
  std::vector<Bytes> byteByByte;
  for (std::uint8_t b : twoFrames) byteByByte.push_back({b});

  const std::vector<FrameCase> cases = {
      {"length 8 carries 4 bytes", {frame(four)}, {four}, 0},
      {"largest payload", {frame(big)}, {big}, 0},
      {"two frames in one segment", {twoFrames}, {four, eight}, 0},
      {"one frame over many segments", byteByByte, {four, eight}, 0},
      {"length cut inside its word", {Bytes{12, 0}, Bytes{0, 0} + eight}, {eight}, 0},
      {"incomplete payload waits", {lengthWord(12) + Bytes{1, 2, 3}}, {}, 8},
      {"length 7 flushes", {lengthWord(7) + four}, {}, FrameReader::kResynchronising},
      {"length 8205 flushes", {lengthWord(8205) + four}, {}, FrameReader::kResynchronising},
      {"length 0 flushes", {lengthWord(0)}, {}, FrameReader::kResynchronising},
      {"huge length flushes", {lengthWord(0xFFFFFFFF) + four}, {}, FrameReader::kResynchronising},
      // After a flush, a word-aligned buffer starts a new frame at once.
      {"resynchronises on the next aligned frame",
       {lengthWord(9000) + four, frame(four)},
       {four},
       0},
      // A misaligned buffer is stepped over one byte at a time (single-byte payloads).
      {"steps over a stray byte", {lengthWord(9000), Bytes{0x77} + frame(four)}, {{0x77}, four}, 0},
  };
  for (const FrameCase& c : cases) {
    FrameReader reader;
    EXPECT_EQ(feed(reader, c.segments), c.expected) << c.name;
    EXPECT_EQ(reader.pendingLength(), c.pendingAfter) << c.name;
  }
}

TEST(FrameReader, ClearInputDropsAHalfFrame) {
  FrameReader reader;
  const Bytes partial = lengthWord(12) + Bytes{1, 2};
  reader.append(partial.data(), partial.size());
  reader.drain([](Bytes&&) { FAIL() << "nothing is complete"; });
  reader.clearInput(true);
  const Bytes next = frame({85, 0, 0, 0});
  EXPECT_EQ(feed(reader, {next}), (std::vector<Bytes>{{85, 0, 0, 0}}));
}

TEST(FrameReader, ManyFramesKeepTheirOrderAndTheBufferBounded) {
  FrameReader reader;
  std::vector<Bytes> got;
  for (int i = 0; i < 5000; ++i) {
    const Bytes f = frame({static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8), 0, 0});
    reader.append(f.data(), f.size());
    reader.drain([&got](Bytes&& p) { got.push_back(std::move(p)); });
  }
  ASSERT_EQ(got.size(), 5000u);
  EXPECT_EQ(got[4999], (Bytes{0x87, 0x13, 0, 0}));
  EXPECT_EQ(reader.buffered(), 0u);
}

TEST(Identification, Text) {
  struct Case {
    std::uint8_t lan;
    std::uint16_t model;
    std::int16_t software;
    std::string text;
  };
  const std::vector<Case> cases = {
      {3, 16, 265, "LAN V03; ZAQ0010 V109"},
      {0x2A, 0xBEEF, 0, "LAN V2A; ZAQBEEF V000"},
      {3, 16, 4096, "LAN V03; ZAQ0010 V1000"},
      {3, 16, -2, "LAN V03; ZAQ0010 VFFFFFFFE"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(identificationText(c.lan, c.model, c.software), c.text);
  }
  EXPECT_EQ(identificationText(3, 16, 4096).size(), 22u);
  const std::string text = identificationText(3, 16, 265);
  EXPECT_EQ(text[6], '3');   // position 7
  EXPECT_EQ(text[19], '0');  // position 20
  EXPECT_EQ(text[20], '9');  // position 21
  const std::uint8_t record[8] = {18, 3, 0, 0, 0x10, 0x00, 0x09, 0x01};
  EXPECT_EQ(identificationText(record), "LAN V03; ZAQ0010 V109");
}

TEST(DeviceAddress, Parses) {
  std::string host = "unchanged";
  std::uint16_t port = 55555;
  EXPECT_TRUE(parseDeviceAddress("127.0.0.1:4000", host, port));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_EQ(port, 4000);
  EXPECT_TRUE(parseDeviceAddress("localhost", host, port));
  EXPECT_EQ(host, "localhost");
  EXPECT_EQ(port, 4000);  // no port: the form's port stays
  for (const char* bad : {"", ":1", "h:", "h:0", "h:65536", "h:12x"}) {
    EXPECT_FALSE(parseDeviceAddress(bad, host, port)) << bad;
  }
  EXPECT_EQ(host, "localhost");
}

// Records what the walk does.
class RecordingTarget : public DispatchTarget {
 public:
  bool recorderTab = false;
  bool scan = false;
  std::vector<std::string> events;
  int busy = 1;
  std::int32_t state = -1;

  bool recorderTabShown() const override { return recorderTab; }
  bool scanActive() const override { return scan; }
  std::size_t recorderRecord(const std::uint8_t* record, std::size_t) override {
    events.push_back("recorder " + std::to_string(wire::readLe16(record)));
    return 4;
  }
  void scanPayload(const std::uint8_t*, std::size_t size) override {
    events.push_back("scan " + std::to_string(size));
  }
  void slotBlock(const std::uint8_t*, std::size_t size) override {
    events.push_back("slot " + std::to_string(size));
  }
  void identification(const std::uint8_t* record) override {
    events.push_back("ident " + std::to_string(record[1]));
  }
  void setDeviceState(std::int32_t s) override {
    state = s;
    events.push_back("state " + std::to_string(s));
  }
  void clearBusy() override {
    busy = 0;
    events.push_back("busy 0");
  }
};

Bytes word(std::uint32_t value) { return lengthWord(value); }

TEST(Dispatcher, WalksRecords) {
  const Bytes ident{18, 3, 0, 0, 0x10, 0, 0x09, 0x01};
  struct Case {
    const char* name;
    Bytes payload;
    bool recorderTab;
    bool scan;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"85 then identification", word(85) + ident, false, false, {"state 85", "ident 3"}},
      {"code 7 ends the walk", word(7) + ident, false, false, {"state 7", "busy 0"}},
      {"256 is code 0", word(256), false, false, {"state 0"}},
      {"identification 4 bytes before the end is not treated",
       word(85) + Bytes{18, 3, 0, 0},
       false,
       false,
       {"state 85"}},
      {"no-op and skip word",
       word(2) + word(192) + word(0xFFFF) + word(90),
       false,
       false,
       {"state 90"}},
      {"192 without its second word", word(0) + word(192), false, false, {"state 0"}},
      {"trailing bytes are ignored", word(0) + Bytes{1, 2, 3}, false, false, {"state 0"}},
      {"short payload ignored", Bytes{85, 0, 0}, false, false, {}},
      {"slot block takes the rest", word(16) + word(0) + word(85), false, false, {"slot 12"}},
      {"recorder tab routes every record",
       word(85) + word(0x030D),
       true,
       false,
       {"recorder 85", "recorder 781"}},
      {"scan takes the whole payload", word(85) + word(0) + word(0), false, true, {"scan 12"}},
      {"recorder tab wins over a scan", word(85), true, true, {"recorder 85"}},
  };
  for (const Case& c : cases) {
    RecordingTarget target;
    target.recorderTab = c.recorderTab;
    target.scan = c.scan;
    dispatchPayload(c.payload.data(), c.payload.size(), target);
    EXPECT_EQ(target.events, c.events) << c.name;
  }
}

TEST(Dispatcher, NullPayloadDoesNothing) {
  RecordingTarget target;
  dispatchPayload(nullptr, 8, target);
  EXPECT_TRUE(target.events.empty());
}

}  // namespace
