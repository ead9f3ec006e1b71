/*
 * Tests how bytes received from a device become payloads, then records, then calls. Segments enter
 * a FrameReader through append, and drain hands out the payloads that are complete; the tests
 * compare these and the reader's resynchronising state. The dispatcher tests start from ready
 * payloads and compare, in order, the calls that the walk makes on a RecordingTarget.
 * Identification texts and device addresses are checked on their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "link/DeviceAddress.h"
#include "link/Dispatcher.h"
#include "link/FrameReader.h"
#include "link/Identification.h"
#include "link/Wire.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The length word counts its own four bytes, so a payload of 4 bytes is sent with length 8.
Bytes frame(const Bytes& payload) {
  Bytes out(4);
  wire::writeLe32(out.data(), static_cast<std::uint32_t>(payload.size() + 4));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// A length word with no payload tied to it, so that tests can send lengths that are invalid or do
// not match what follows.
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
  // Draining after each segment matters: how the reader gets back in step depends on how many
  // bytes are buffered at each drain, so the same bytes cut differently can give other payloads.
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
  // Payload size announced by the last length word, not reduced by the bytes already there: length
  // 12 followed by 3 bytes still gives 8. It is 0 after a whole frame and kResynchronising after a
  // rejected length.
  std::int64_t pendingAfter;
};

TEST(FrameReader, CutsTheStreamIntoPayloads) {
  const Bytes four{85, 0, 0, 0};
  const Bytes eight{18, 3, 0, 0, 0x10, 0, 0x09, 0x01};
  // The upper limit: 8200 bytes plus the length word make length 8204, and 8205 is rejected below.
  // At the lower end 8 is accepted and 7 is not.
  Bytes big(8200, 0xAB);
  const Bytes twoFrames = frame(four) + frame(eight);
  std::vector<Bytes> byteByByte;
  for (std::uint8_t b : twoFrames) byteByByte.push_back({b});

  // In the stray byte case, 0x77 and an 8-byte frame make 9 buffered bytes, which is not a
  // multiple of four. One byte is handed out as a payload of its own, and the 8 that remain are
  // read as a frame.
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
  // Clearing must also forget the pending length of 8. Otherwise the next frame, which is exactly
  // 8 bytes with its length word, would be taken whole as the missing payload.
  reader.clearInput(true);
  const Bytes next = frame({85, 0, 0, 0});
  EXPECT_EQ(feed(reader, {next}), (std::vector<Bytes>{{85, 0, 0, 0}}));
}

// Once more than 64 KiB have been read, the next append moves the unread tail to the front of the
// buffer. A frame cut at that moment (in its length word, at its payload's first byte, in its
// payload, one byte short) must come out whole, however the rest of the stream arrives.
TEST(FrameReader, FramesStraddlingTheBufferCompactionComeOutWhole) {
  // Frames of assorted lengths, every payload different: three times the 64 KiB.
  const std::size_t sizes[] = {8200, 4, 5, 4097, 1000, 7, 8199, 64};
  std::vector<Bytes> payloads;
  std::vector<std::size_t> ends;  // stream offset just past each frame
  Bytes stream;
  for (std::size_t i = 0; stream.size() < 3 * 65536; ++i) {
    Bytes payload(sizes[i % std::size(sizes)]);
    for (std::size_t k = 0; k < payload.size(); ++k) {
      // The factor 31 sets the frames apart. The term k / 251 breaks the 256-byte period of k * 7,
      // so data shifted by 256 bytes does not compare equal.
      payload[k] = static_cast<std::uint8_t>(i * 31 + k * 7 + k / 251);
    }
    const Bytes framed = frame(payload);
    stream.insert(stream.end(), framed.begin(), framed.end());
    payloads.push_back(std::move(payload));
    ends.push_back(stream.size());
  }
  // The first frame boundary past 64 KiB that a long frame follows.
  std::size_t boundary = 0, nextFrame = 0;
  // nextFrame == 0 means not found yet. Three rounds of the eight sizes take 64824 bytes; the
  // frames of 8204, 8 and 9 bytes after them end at 73045, and the 4101-byte frame that follows is
  // the one chosen.
  for (std::size_t i = 0; i + 1 < ends.size() && nextFrame == 0; ++i) {
    if (ends[i] > 65536 && ends[i + 1] - ends[i] > 4000) {
      boundary = ends[i];
      nextFrame = ends[i + 1] - ends[i];
    }
  }
  ASSERT_GT(nextFrame, 4000u);

  // Bytes of that frame in the first append: with 0 or 4 nothing is left unread to keep, but
  // the 4 have set the pending length, which must survive.
  const std::size_t cuts[] = {0, 1, 3, 4, 5, nextFrame / 2, nextFrame - 1};
  // The sizes lie around the interesting limits: 8205 is one more than the longest frame, 65537
  // one more than 64 KiB, and 200000 exceeds what is left of the stream, so the rest comes in a
  // single append.
  const std::size_t chunks[] = {1, 3, 4, 4099, 8205, 65537, 200000};
  for (const std::size_t cut : cuts) {
    for (const std::size_t chunk : chunks) {
      SCOPED_TRACE(testing::Message() << "cut " << cut << ", chunk " << chunk);
      FrameReader reader;
      // The first segment alone passes 64 KiB and is drained before the next append, so that
      // append is the one that has to move the unread tail.
      std::vector<Bytes> segments = {Bytes(stream.begin(), stream.begin() + boundary + cut)};
      for (std::size_t at = boundary + cut; at < stream.size(); at += chunk) {
        const std::size_t end = std::min(at + chunk, stream.size());
        segments.emplace_back(stream.begin() + at, stream.begin() + end);
      }
      const std::vector<Bytes> got = feed(reader, segments);
      ASSERT_EQ(got.size(), payloads.size());
      // ASSERT stops at the first wrong frame; one lost byte could otherwise report every later
      // frame too.
      for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], payloads[i]) << "frame " << i;
      EXPECT_EQ(reader.buffered(), 0u);
      EXPECT_EQ(reader.pendingLength(), FrameReader::kAtBoundary);
    }
  }
}

// After a rejected length word the reader reports how far it is out of step, so that the link
// can be rebuilt when stepping does not find the frames again.
TEST(FrameReader, TracksHowFarItIsOutOfStep) {
  const Bytes answer = frame({85, 0, 0, 0});
  {
    SCOPED_TRACE("garbage before a frame, three bytes at a time: stepping never lines up");
    FrameReader reader;
    Bytes stream = Bytes{0xFF, 0xFF, 0xFF};
    // With the garbage this makes 3 + 1100 * 8 = 8803 bytes, enough for the out-of-step count to
    // pass a header plus the largest payload, 8204 bytes.
    for (int i = 0; i < 1100; ++i) stream = stream + answer;
    std::size_t delivered = 0;
    std::size_t worst = 0;
    for (std::size_t at = 0; at < stream.size(); at += 3) {
      const std::size_t n = std::min<std::size_t>(3, stream.size() - at);
      reader.append(stream.data() + at, n);
      // Adds 1 for an intact answer and 0 for the single bytes that stepping hands out. The size
      // is tested first, so payload[0] is not read from an empty payload.
      reader.drain([&](Bytes&& payload) { delivered += payload.size() == 4 && payload[0] == 85; });
      // Sampled after each drain to keep the peak, because the check below asks whether the limit
      // was passed at some moment.
      worst = std::max(worst, reader.unalignedBytes());
    }
    EXPECT_FALSE(reader.aligned());
    EXPECT_FALSE(reader.restingAfterFrame());
    EXPECT_EQ(delivered, 0u);  // not one of the 1100 answers
    EXPECT_GT(worst, wire::kFrameHeaderSize + wire::kMaxPayload);  // the link gives up on it
    reader.clearInput(true);  // a rebuilt connection starts in step
    EXPECT_TRUE(reader.aligned());
    EXPECT_EQ(reader.unalignedBytes(), 0u);
    EXPECT_EQ(feed(reader, {answer}), std::vector<Bytes>{Bytes({85, 0, 0, 0})});
  }
  {
    SCOPED_TRACE("a bad word in its own segment: two whole frames put it back in step");
    FrameReader reader;
    feed(reader, {lengthWord(7) + Bytes{1, 2, 3, 4}});
    EXPECT_FALSE(reader.aligned());
    // The rejected word and the 4 bytes flushed with it both count.
    EXPECT_EQ(reader.unalignedBytes(), 8u);
    feed(reader, {answer});
    // One whole frame could be a chance match, so the reader does not yet call itself aligned; the
    // second frame in a row confirms it.
    EXPECT_FALSE(reader.aligned());
    EXPECT_TRUE(reader.restingAfterFrame());  // in step, as far as anyone can tell yet
    feed(reader, {answer});
    EXPECT_TRUE(reader.aligned());
    EXPECT_EQ(reader.unalignedBytes(), 0u);
  }
  {
    SCOPED_TRACE("a frame taken between two bad words counts as thrown away");
    FrameReader reader;
    feed(reader, {lengthWord(9000), answer, lengthWord(3)});
    EXPECT_FALSE(reader.aligned());
    // The 8-byte answer was not confirmed by a second frame before the next bad word, so it is
    // counted together with the two 4-byte words: 16 in all.
    EXPECT_EQ(reader.unalignedBytes(), 4u + 8u + 4u);
  }
}

TEST(Identification, Text) {
  struct Case {
    std::uint8_t lan;
    std::uint16_t model;
    std::int16_t software;
    std::string text;
  };
  // The software number is printed in hexadecimal with at least three digits: 265 is 109, while
  // 4096 needs four digits and makes the text 22 characters long instead of 21. A negative value
  // is widened to 32 bits first, so -2 becomes FFFFFFFE.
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
  // Byte 1 is the LAN number, bytes 4 and 5 the model and bytes 6 and 7 the software, both
  // little-endian: 0x0010 and 0x0109.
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
  // No text, no host, an empty port, port 0, a port above 65535, and characters after the digits.
  for (const char* bad : {"", ":1", "h:", "h:0", "h:65536", "h:12x"}) {
    EXPECT_FALSE(parseDeviceAddress(bad, host, port)) << bad;
  }
  // Several of the rejected texts have "h" as host, so a parser that stored the host before
  // checking the port would show here.
  EXPECT_EQ(host, "localhost");
}

// Records what the walk does.
class RecordingTarget : public DispatchTarget {
 public:
  bool recorderTab = false;
  bool scan = false;
  // One entry per call in the order of arrival, so a comparison also catches calls that are
  // missing, extra or swapped.
  std::vector<std::string> events;
  int busy = 1;
  std::int32_t state = -1;

  bool recorderTabShown() const override { return recorderTab; }
  bool scanActive() const override { return scan; }
  std::size_t recorderRecord(const std::uint8_t* record, std::size_t) override {
    events.push_back("recorder " + std::to_string(wire::readLe16(record)));
    // The returned length tells the walk how far to advance: 4 moves it to the next word, which is
    // why two words give two recorder events.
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

// The same four little-endian bytes as lengthWord(), under a name that suits records inside a
// payload.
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
  // Outside the recorder tab the code is the low byte, so 256 acts as 0; with the tab shown the
  // whole word reaches the target, and 0x030D is noted as 781. Code 192 also swallows the word
  // after it, so 0xFFFF leaves no event. An identification needs its full 8 bytes, and a slot
  // block's size includes its own code word: three words give 12.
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
  // The size is not zero, so it has to be the null pointer itself that stops the walk.
  dispatchPayload(nullptr, 8, target);
  EXPECT_TRUE(target.events.empty());
}

}  // namespace
