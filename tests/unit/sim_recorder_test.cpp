// The simulator's recorder side over loopback, and the audio encoder and recording makers
// checked against a reference reading of the format written here, apart from the program's.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AudioEncoder.h"
#include "DeviceSimulator.h"
#include "Recordings.h"
#include "SimClient.h"
#include "link/Wire.h"

namespace {

using simtest::Bytes;
using simtest::Client;
using simtest::record;

// Sample or pixel bytes in one data record. The answer on the wire is 4 bytes longer, for a 16-bit
// code and a 16-bit sequence, hence the 4100 in the fault cases.
constexpr std::size_t kRecordBytes = 4096;

// Recorder requests are five bytes long: 13 starts a session and 0 asks for its next record, while
// sub picks the list (1) or a copy (2). The row counts from 0.
Bytes request(std::uint8_t first, std::uint8_t sub, std::uint8_t row = 0, std::uint8_t filler = 0) {
  return {first, sub, row, filler, filler};
}
Bytes listStart() { return request(13, 1); }
Bytes listNext() { return request(0, 1); }
Bytes copyStart(std::uint8_t row) { return request(13, 2, row); }
Bytes copyNext(std::uint8_t row) { return request(0, 2, row); }

// The one answer for "nothing here": list exhausted, copy finished, or a row without a file.
const Bytes kEnd = {6, 0, 0, 0};

Bytes bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// An entry has a fixed 32 bytes: 4 of head, then the name, filled up with zeros. The resize would
// cut a name longer than 28 bytes without a word, so callers pass the name as the simulator should
// have shortened it.
Bytes listEntry(const Bytes& name) {
  Bytes entry = {0x0D, 0x01, 0, 0};
  entry.insert(entry.end(), name.begin(), name.end());
  entry.resize(32, 0);
  return entry;
}

// Data whose bytes tell their record and position apart.
Bytes recordingData(std::size_t records) {
  Bytes data(records * kRecordBytes);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // i * 11 repeats every 256 bytes, so the other two terms tell the stretches apart. The same
    // position one record later differs by 37 + 8 = 45: byte 0 is 0 in record 0 and 45 in record
    // 1.
    data[i] = static_cast<std::uint8_t>(i / kRecordBytes * 37 + i * 11 + (i >> 9));
  }
  return data;
}

// No length is given here, and the copies below still expect the header to announce 16 units per
// record, such as 48 for three.
sim::SimRecording recordingOf(const std::string& name, std::uint8_t flags, std::size_t records) {
  return {bytesOf(name), flags, recordingData(records), 0};
}

class RecorderSimTest : public simtest::SimFixture {};

// ---- List ---------------------------------------------------------------------------------------

TEST_F(RecorderSimTest, ListAnswersOneEntryPerRequestThenSix) {
  // 32 bytes less the 4 of the head leave 28, and one of those is the closing zero.
  const Bytes longest(27, 'L');
  // Bytes above 0x7F must come back unchanged, without any conversion of the text.
  const Bytes windows1252 = {0xDC, 'b', 'e', 'r', ' ', 0x80};
  sim::SimConfig config;
  config.recordings = {{bytesOf("A"), 0, {}, 0},
                       {{}, 0, {}, 0},
                       {longest, 0, {}, 0},
                       {Bytes(30, 'X'), 0, {}, 0},  // cut to 27 so that the zero byte fits
                       {windows1252, 0, {}, 0}};
  start(config);

  EXPECT_EQ(ask(listStart()), listEntry(bytesOf("A")));
  // A recording with an empty name still takes its row and gets a full entry, so a reader may stop
  // the list only at kEnd, not at an empty name.
  EXPECT_EQ(ask(request(0, 1, 0, 0xA5)), listEntry({}));  // filler bytes carry no value
  EXPECT_EQ(ask(listNext()), listEntry(longest));
  EXPECT_EQ(ask(listNext()), listEntry(Bytes(27, 'X')));
  EXPECT_EQ(ask(listNext()), listEntry(windows1252));
  EXPECT_EQ(ask(listNext()), kEnd);
  EXPECT_EQ(ask(listNext()), kEnd);  // still nothing left

  // A new start begins at the first entry again.
  EXPECT_EQ(ask(listStart()), listEntry(bytesOf("A")));
  EXPECT_TRUE(nothingMoreAnswered());
  EXPECT_TRUE(sim_->stats().violations.empty());
}

TEST_F(RecorderSimTest, ThreeNamesTakeOneStartAndThreeNextRequests) {
  sim::SimConfig config;
  config.recordings = {recordingOf("A", 0, 1), recordingOf("B", 0, 1), recordingOf("C", 0, 1)};
  start(config);
  std::vector<Bytes> answers;
  // The loop reads answers.back(), so the first answer has to be stored before it. Its limit of
  // ten ends the test even if kEnd never comes, and the comparison then fails.
  answers.push_back(ask(listStart()));
  while (answers.back() != kEnd && answers.size() < 10) answers.push_back(ask(listNext()));
  EXPECT_EQ(answers, (std::vector<Bytes>{listEntry(bytesOf("A")), listEntry(bytesOf("B")),
                                         listEntry(bytesOf("C")), kEnd}));
  // The start request already yields the first name, so the third next request is the one that
  // fetches kEnd.
  EXPECT_EQ(sim_->commandLog(),
            (std::vector<Bytes>{listStart(), listNext(), listNext(), listNext()}));
}

// Without recordings row 0 does not exist either, so a copy start is answered just like a list
// start.
TEST_F(RecorderSimTest, EmptyDeviceAnswersTheFirstRequestWithSix) {
  start({});
  EXPECT_EQ(ask(listStart()), kEnd);
  EXPECT_EQ(ask(copyStart(0)), kEnd);
  EXPECT_TRUE(nothingMoreAnswered());
}

// ---- Copy ---------------------------------------------------------------------------------------

TEST_F(RecorderSimTest, CopySendsTheHeaderThenOneDataRecordPerRequestThenSix) {
  sim::SimConfig config;
  config.recordings = {recordingOf("first", 0x00, 1), recordingOf("second", 0x45, 3)};
  config.recordings[0].units = 40;  // a header may announce another length than the data's
  start(config);

  // Header layout: code in bytes 0 and 1, flags in byte 3, units in bytes 4 to 7, low byte first.
  // The 40 set above is sent although one record of data would make 16.
  EXPECT_EQ(ask(copyStart(0)), (Bytes{0x0D, 0x02, 0, 0x00, 40, 0, 0, 0}));
  // Starting row 1 while the copy of row 0 has not sent any data simply replaces it; the
  // violations are still empty further down.
  EXPECT_EQ(ask(copyStart(1)), (Bytes{0x0D, 0x02, 0, 0x45, 48, 0, 0, 0}));
  const Bytes& data = config.recordings[1].data;
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    if (k == 1) {
      EXPECT_EQ(ask({85}), record(85));  // a keep-alive does not end the copy
    }
    // The sequence counts units, not records, so the three answers carry 0, 16 and 32. The
    // keep-alive before the second must not advance it.
    const Bytes answer = ask(copyNext(1));
    ASSERT_EQ(answer.size(), wire::kFileDataSize);
    EXPECT_EQ(wire::readLe16(&answer[0]), 0x030D);
    EXPECT_EQ(wire::readLe16(&answer[2]), 16 * k);
    EXPECT_TRUE(std::equal(answer.begin() + 4, answer.end(),
                           data.begin() + static_cast<long>(k * kRecordBytes)));
  }
  EXPECT_EQ(ask(copyNext(1)), kEnd);
  // Only data records count here, not the two headers or the kEnd.
  EXPECT_EQ(sim_->stats().recorderDataRecords, 3u);
  EXPECT_TRUE(sim_->stats().violations.empty());

  // A row that does not exist has no file; a request for another row than the copy's is a
  // protocol error.
  EXPECT_EQ(ask(copyStart(2)), kEnd);
  EXPECT_EQ(ask(copyStart(0)).size(), wire::kFileHeaderSize);
  EXPECT_EQ(ask(copyNext(1)), kEnd);
  // This is the total for the whole test: asking for the missing row 2 added nothing, the next
  // request for the wrong row added one.
  EXPECT_EQ(sim_->stats().violations.size(), 1u);
}

TEST_F(RecorderSimTest, SequenceValuesWrapAtSixteenBits) {
  sim::SimConfig config;
  config.recordings = {recordingOf("long", 0, 4097)};  // units 65552: the last record wraps
  start(config);
  // 4097 * 16 = 65552 = 0x00010010. The header holds all 32 bits of it, while the sequence in the
  // data records has only 16.
  EXPECT_EQ(ask(copyStart(0)), (Bytes{0x0D, 0x02, 0, 0, 0x10, 0x00, 0x01, 0x00}));
  std::uint16_t last = 0;
  for (int k = 0; k < 4097; ++k) {
    const Bytes answer = ask(copyNext(0));
    ASSERT_EQ(answer.size(), wire::kFileDataSize) << k;
    last = wire::readLe16(&answer[2]);
    // Record 4095 starts at 4095 * 16 = 65520 = 0xFFF0, the last value before the wrap. Record
    // 4096 would be 65536 and is sent as 0.
    if (k == 4095) {
      EXPECT_EQ(last, 0xFFF0);
    }
  }
  EXPECT_EQ(last, 0);
  // One start and 4097 next requests; the kEnd after the last record is never asked for.
  EXPECT_EQ(sim_->commandCount(), 4098u);
}

TEST_F(RecorderSimTest, FaultSwitchesShapeTheCopy) {
  struct Reply {
    std::size_t size;  // 0: no answer
    std::uint16_t code;
    std::uint16_t sequence;
  };
  struct Case {
    const char* name;
    std::function<void(sim::SimConfig&)> set;
    std::vector<Reply> replies;  // to the three next-block requests
    std::size_t recordsSent;
  };
  const Reply r0{4100, 0x030D, 0}, r1{4100, 0x030D, 16}, r2{4100, 0x030D, 32};
  // The fault positions count data records from 0, so 1 hits the second. A wrong, unlisted or
  // short record still counts as sent and leaves the following one intact: after the false 32
  // comes the true 32. Silence is different, as it lasts for the rest of the copy and only one
  // record is counted.
  const std::vector<Case> cases = {
      {"wrong sequence",
       [](sim::SimConfig& c) { c.recorderWrongSequenceAt = 1; },
       {r0, {4100, 0x030D, 32}, r2},
       3},
      {"unlisted",
       [](sim::SimConfig& c) { c.recorderUnlistedAt = 1; },
       {r0, {4100, 0x040D, 16}, r2},
       3},
      {"cut short",
       [](sim::SimConfig& c) { c.recorderCutShortAt = 0; },
       {{100, 0x030D, 0}, r1, r2},
       3},
      {"silent", [](sim::SimConfig& c) { c.recorderSilentAt = 1; }, {r0, {0, 0, 0}, {0, 0, 0}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimConfig config;
    config.recordings = {recordingOf("R", 0, 3)};
    c.set(config);
    start(config);
    EXPECT_EQ(ask(copyStart(0)).size(), wire::kFileHeaderSize);
    for (const Reply& expected : c.replies) {
      // Sending and reading are separate here because the silent case has no frame to read.
      client_->send(copyNext(0));
      if (expected.size == 0) {
        EXPECT_TRUE(nothingMoreAnswered());
        continue;
      }
      const Bytes answer = client_->frame();
      ASSERT_EQ(answer.size(), expected.size);
      EXPECT_EQ(wire::readLe16(&answer[0]), expected.code);
      // Even the answer cut to 100 bytes keeps its first four, so code and sequence can be checked
      // in every answered case.
      EXPECT_EQ(wire::readLe16(&answer[2]), expected.sequence);
    }
    EXPECT_EQ(sim_->stats().recorderDataRecords, c.recordsSent);
  }

  sim::SimConfig config;
  config.recordings = {recordingOf("R", 0, 3)};
  config.recorderNoFile = true;
  start(config);
  EXPECT_EQ(ask(copyStart(0)), kEnd);
  // After a refused start a next request gets kEnd as well, not data.
  EXPECT_EQ(ask(copyNext(0)), kEnd);
  EXPECT_EQ(ask(listStart()), listEntry(bytesOf("R")));  // the list is unaffected
}

TEST_F(RecorderSimTest, PackedAnswersLeadWithRecorderNoOps) {
  sim::SimConfig config;
  config.packRecords = true;
  config.recordings = {recordingOf("P", 0x20, 1)};
  start(config);
  // With packRecords on, these eight bytes come before each recorder answer, kEnd included. A
  // reader has to step over them to find the real code, which for the data record below begins at
  // byte 8.
  const Bytes noOps = {85, 0, 0, 0, 0, 0, 0x34, 0x12};
  auto packed = [&](const Bytes& answer) {
    Bytes bytes = noOps;
    bytes.insert(bytes.end(), answer.begin(), answer.end());
    return bytes;
  };
  EXPECT_EQ(ask(listStart()), packed(listEntry(bytesOf("P"))));
  EXPECT_EQ(ask(listNext()), packed(kEnd));
  EXPECT_EQ(ask(copyStart(0)), packed({0x0D, 0x02, 0, 0x20, 16, 0, 0, 0}));
  const Bytes data = ask(copyNext(0));
  ASSERT_EQ(data.size(), noOps.size() + wire::kFileDataSize);
  EXPECT_TRUE(std::equal(noOps.begin(), noOps.end(), data.begin()));
  EXPECT_EQ(wire::readLe16(&data[noOps.size()]), 0x030D);
}

// A 0 opens a five-byte request only once a list or copy has been started. If it did so here, the
// simulator would take 85 as its second byte, wait for three more and leave the probe unanswered.
TEST_F(RecorderSimTest, ZeroOutsideARecorderSessionStaysAOneByteCommand) {
  start({});
  client_->send({0, 85});  // a stray zero must not swallow the probe behind it
  EXPECT_EQ(client_->frame(), record(85));
  EXPECT_EQ(sim_->commandLog(), (std::vector<Bytes>{{0}, {85}}));
}

// ---- Reference reading of the audio code
// ---------------------------------------------------------

struct Decoded {
  // Both channels in turn: even indexes belong to channel 0, odd ones to channel 1.
  std::vector<std::int32_t> samples;
  // The start values lie outside the possible widths 0 to 31, so the first code replaces both.
  int minWidth = 99;
  int maxWidth = -1;
  bool overrun = false;  // a code reached beyond its block
};

// A 4096-byte record holds sixteen blocks, two blocks or one. The layout matters because the
// running sums start again from 0 in each block.
std::size_t blockBytesOf(std::uint8_t flags) {
  if (flags & 0x04) return 256;
  if (flags & 0x01) return 2048;
  return 4096;
}

// Reads each block by itself: a code is a sign bit, five bits of width and the value bits, and it
// adds a difference to the sum of its channel. Bytes after the last whole block are ignored.
Decoded referenceDecode(const Bytes& data, std::uint8_t flags) {
  Decoded out;
  const std::size_t blockBytes = blockBytesOf(flags);
  for (std::size_t at = 0; at + blockBytes <= data.size(); at += blockBytes) {
    const std::size_t bits = blockBytes * 8;
    std::size_t position = 0;
    auto take = [&](int count) {
      std::uint32_t value = 0;
      for (int i = 0; i < count; ++i, ++position) {
        // Stopping here keeps position from passing bits. Otherwise the unsigned bits - position
        // in the loop condition would wrap to a huge number and the loop would run on.
        if (position >= bits) {
          out.overrun = true;
          return value;
        }
        // Bits are taken from the top of 32-bit words stored low byte first. Bit 37, for example,
        // is in the word at byte 4, shifted down by 31 - 5 = 26.
        const std::uint32_t word = wire::readLe32(&data[at + position / 32 * 4]);
        value = (value << 1) | ((word >> (31 - position % 32)) & 1);
      }
      return value;
    };
    std::uint32_t sums[2] = {0, 0};
    int channel = 0;
    // 74 bits is the largest possible pair, 2 * (1 + 5 + 31), so a pair begun with that many left
    // always fits. The test applies to whole pairs only: once channel 0 is read, channel 1 must
    // follow however few bits remain.
    while (bits - position >= 74 || channel == 1) {
      const std::uint32_t s = take(1);
      // The width is stored inverted: a field of 28 means width 3, and 31 means width 0, where the
      // sign bit alone gives 0 or -1.
      const int width = 31 - static_cast<int>(take(5));
      const std::uint32_t m = take(width);
      // A set sign bit subtracts 2^width: width 1 with value bit 0 gives 0 - 2 = -2. At width 31
      // that power no longer fits a 32-bit signed integer, hence the 64-bit arithmetic.
      const std::int64_t v = static_cast<std::int64_t>(m) - (s ? (std::int64_t{1} << width) : 0);
      // The sums are unsigned so that an overflow wraps modulo 2^32 instead of being undefined;
      // the case with wrapping differences depends on it.
      sums[channel] += static_cast<std::uint32_t>(v);
      out.samples.push_back(static_cast<std::int32_t>(sums[channel]));
      out.minWidth = std::min(out.minWidth, width);
      out.maxWidth = std::max(out.maxWidth, width);
      channel ^= 1;
    }
  }
  return out;
}

// Gives the bits in the order in which the decoder takes them, so expected codes can be written
// out as text. The count is not checked against the size of the data.
std::string bitsOf(const Bytes& data, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t word = wire::readLe32(&data[i / 32 * 4]);
    text += ((word >> (31 - i % 32)) & 1) ? '1' : '0';
  }
  return text;
}

// ---- Audio encoder ------------------------------------------------------------------------------

TEST(AudioEncoder, RebuildsTheWorkedExampleWithItsWidths) {
  // These are the running sums, channels in turn. Channel 0 goes 5, 6, 5 and channel 1 goes -2,
  // -2, 1, so the coded differences are 5, -2, 1, 0, -1, 3.
  const std::vector<std::int32_t> sums = {5, -2, 6, -2, 5, 1};
  sim::AudioEncoderOptions options;
  // One width per code, some wider than needed, such as 11 for the value 3. Six codes take 6 * 6 +
  // 17 = 53 bits, the number compared below.
  options.widths = {3, 2, 1, 0, 0, 11};
  const sim::EncodedAudio audio = sim::encodeAudio(sums, 0x00, options);
  ASSERT_EQ(audio.data.size(), kRecordBytes);
  // The first 32 bits form the word 0x72FB3D7F, which is stored low byte first.
  EXPECT_EQ(Bytes(audio.data.begin(), audio.data.begin() + 4), (Bytes{0x7F, 0x3D, 0xFB, 0x72}));
  EXPECT_EQ(bitsOf(audio.data, 53),
            "01110010111110110011110101111111"
            "111101010000000000011");
  ASSERT_GE(audio.samples.size(), 6u);
  EXPECT_EQ(std::vector<std::int32_t>(audio.samples.begin(), audio.samples.begin() + 6), sums);
  // At rate code 0 a sample is shifted left by 6 bits and written as three bytes: 5 becomes 320 =
  // 0x000140, and -2 becomes -128 = 0xFFFF80.
  const Bytes wav24 = {0x40, 0x01, 0x00, 0x80, 0xFF, 0xFF, 0x80, 0x01, 0x00,
                       0x80, 0xFF, 0xFF, 0x40, 0x01, 0x00, 0x40, 0x00, 0x00};
  EXPECT_EQ(Bytes(audio.wav.begin(), audio.wav.begin() + 18), wav24);

  // The top two flag bits hold the rate code. Rate 1 changes only the output, four bytes per
  // sample and no shift, and leaves the codes as they are.
  const sim::EncodedAudio rate1 = sim::encodeAudio(sums, 0x40, options);
  EXPECT_EQ(bitsOf(rate1.data, 53), bitsOf(audio.data, 53));
  const Bytes wav32 = {5,    0,    0,    0,    0xFE, 0xFF, 0xFF, 0xFF, 6, 0, 0, 0,
                       0xFE, 0xFF, 0xFF, 0xFF, 5,    0,    0,    0,    1, 0, 0, 0};
  EXPECT_EQ(Bytes(rate1.wav.begin(), rate1.wav.begin() + 24), wav32);

  // The widths must hold their values.
  options.widths = {2};
  // Two value bits reach only up to 3, so the first value, 5, cannot be coded and the call must
  // throw rather than cut it.
  EXPECT_THROW(sim::encodeAudio(sums, 0x00, options), std::invalid_argument);
}

TEST(AudioEncoder, ChoosesTheSmallestWidths) {
  // Values 5, -2, 1, 0, -1, 3: widths 3, 1, 1, 0, 0, 2.
  const sim::EncodedAudio audio = sim::encodeAudio({5, -2, 6, -2, 5, 1}, 0x00);
  // 43 bits are six heads of 6 bits plus 3 + 1 + 1 + 0 + 0 + 2 value bits. The second code, 1
  // 11110 0, reads as sign set, width 31 - 30 = 1, value 0 - 2 = -2.
  EXPECT_EQ(bitsOf(audio.data, 43),
            "011100101"
            "1111100"
            "0111101"
            "011111"
            "111111"
            "01110111");
  struct Case {
    std::int32_t value;
    int width;
  };
  // Width w covers -2^w to 2^w - 1, because the sign has its own bit. That is why -1 needs no
  // value bits and -3 needs two.
  for (const Case& c :
       {Case{0, 0}, Case{-1, 0}, Case{1, 1}, Case{-2, 1}, Case{2, 2}, Case{-3, 2}, Case{131071, 17},
        Case{-131072, 17}, Case{INT32_MAX, 31}, Case{INT32_MIN, 31}}) {
    EXPECT_EQ(sim::smallestCodeWidth(c.value), c.width) << c.value;
  }
}

TEST(AudioEncoder, RoundTripsEveryLayoutWithPaddingAndWrapping) {
  // Channel 0 steps from INT32_MIN to INT32_MAX, a difference of 2^32 - 1 that wraps to -1;
  // channel 1 makes the opposite step, which wraps to 1.
  std::vector<std::int32_t> extremes = {INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, 0, -1};
  struct Case {
    const char* name;
    std::vector<std::int32_t> sums;
    std::uint8_t flags;
    bool widest;
  };
  const std::vector<Case> cases = {
      {"one block, rate 0", sim::sineSweepWithNoise(3000, 0, 7), 0x00, false},
      {"two halves, rate 2", sim::sineSweepWithNoise(3000, 2, 8), 0x81, false},
      {"sixteen blocks, rate 1", sim::sineSweepWithNoise(3000, 1, 9), 0x44, false},
      {"sixteen blocks, widest", sim::sineSweepWithNoise(500, 3, 10), 0xC4, true},
      {"wrapping differences", extremes, 0x00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::AudioEncoderOptions options;
    options.widestCodes = c.widest;
    const sim::EncodedAudio audio = sim::encodeAudio(c.sums, c.flags, options);
    ASSERT_FALSE(audio.data.empty());
    EXPECT_EQ(audio.data.size() % kRecordBytes, 0u);

    const Decoded decoded = referenceDecode(audio.data, c.flags);
    EXPECT_FALSE(decoded.overrun);
    EXPECT_EQ(decoded.samples, audio.samples);
    if (c.widest) {
      // 31 is the largest width five bits can express, so a minimum of 31 proves that every code
      // has it, those of the padding included.
      EXPECT_EQ(decoded.minWidth, 31);
    }
    ASSERT_EQ(audio.samples.size(), c.sums.size() + 2 * audio.paddingPairs);
    EXPECT_TRUE(std::equal(c.sums.begin(), c.sums.end(), audio.samples.begin()));
    EXPECT_EQ(audio.wav, sim::wavSampleBytes(audio.samples, c.flags >> 6));
    EXPECT_EQ(audio.wav.size(), audio.samples.size() * (c.flags >> 6 == 0 ? 3 : 4));
  }
  // Three sums do not make whole pairs, and 0x05 asks for both block layouts at once. Empty input
  // is no error and gives no record at all.
  EXPECT_THROW(sim::encodeAudio({1, 2, 3}, 0x00), std::invalid_argument);
  EXPECT_THROW(sim::encodeAudio({1, 2}, 0x05), std::invalid_argument);
  EXPECT_TRUE(sim::encodeAudio({}, 0x00).data.empty());
}

TEST(AudioEncoder, WritesPairsWhileSeventyFourBitsRemainAndPadsTheRest) {
  // Widest codes (74 bits a pair) in 2048-bit blocks: 27 pairs, then 50 bits are left: the
  // all-zero block of the stop rule.
  sim::AudioEncoderOptions widest;
  widest.widestCodes = true;
  const sim::EncodedAudio zeros = sim::encodeAudio(std::vector<std::int32_t>(54, 0), 0x04, widest);
  ASSERT_EQ(zeros.data.size(), kRecordBytes);
  // Value 0 at width 31 is 37 zero bits, since the inverted width field is 0 too.
  EXPECT_EQ(bitsOf(zeros.data, 27 * 74), std::string(27 * 74, '0'));
  // The input fills one block, but a record always has sixteen.
  EXPECT_EQ(zeros.samples.size(), 16u * 54);  // fifteen blocks of padding pairs
  EXPECT_EQ(zeros.paddingPairs, 15u * 27);

  // Smallest codes: a first pair of 9-bit codes for 7, then 12-bit pairs of zero differences;
  // 165 pairs fit a 2048-bit block (62 bits left).
  const sim::EncodedAudio fits = sim::encodeAudio(std::vector<std::int32_t>(330, 7), 0x04);
  // One pair more than fits: 18 + 164 * 12 = 1986 bits are used after 165 pairs, and the 62 left
  // are fewer than the 74 needed to begin another.
  const sim::EncodedAudio spills = sim::encodeAudio(std::vector<std::int32_t>(332, 7), 0x04);
  const Decoded fitsDecoded = referenceDecode(fits.data, 0x04);
  const Decoded spillsDecoded = referenceDecode(spills.data, 0x04);
  EXPECT_EQ(fitsDecoded.samples, fits.samples);
  EXPECT_EQ(spillsDecoded.samples, spills.samples);
  EXPECT_EQ(fits.samples.size(), 330u + 2 * fits.paddingPairs);
  // The 166th pair starts the second block: its sums start again from 0, so it codes 7 afresh.
  EXPECT_EQ(fits.samples[330], 0);
  EXPECT_EQ(spills.samples[330], 7);
  // Then padding pairs: value 0 repeats the sums of the block.
  EXPECT_EQ(spills.samples[332], 7);
  EXPECT_EQ(spills.samples[333], 7);
  // The second block holds 165 pairs either way, 1986 bits with a leading 7 or 1980 with zeros
  // only, so the extra pair takes the place of one padding pair.
  EXPECT_EQ(spills.paddingPairs, fits.paddingPairs - 1);

  // A pair that starts with exactly 74 bits left is written in full, and the block has no tail:
  // 26 widest pairs (1924 bits), one pair of 25-bit codes, one widest pair = 2048 bits.
  sim::AudioEncoderOptions exact;
  exact.widths.assign(52, 31);
  exact.widths.insert(exact.widths.end(), {19, 19, 31, 31});
  std::vector<std::int32_t> sums;
  // Each channel moves by 2000 per pair, which needs 11 value bits and so fits the narrower width
  // of 19 as well.
  for (int i = 0; i < 56; ++i) sums.push_back(i % 2 ? -1000 * i : 1000 * i);
  const sim::EncodedAudio full = sim::encodeAudio(sums, 0x04, exact);
  const Decoded fullDecoded = referenceDecode(full.data, 0x04);
  EXPECT_FALSE(fullDecoded.overrun);
  EXPECT_EQ(fullDecoded.samples, full.samples);
  EXPECT_TRUE(std::equal(sums.begin(), sums.end(), full.samples.begin()));
  EXPECT_EQ(full.samples[56], 0);  // the next block: padding only
}

TEST(AudioEncoder, UnreadTailBitsAreRandom) {
  // The tails differ between seeds while the codes stay the same: nothing may read them.
  sim::AudioEncoderOptions a, b;
  a.seed = 1;
  b.seed = 2;
  const std::vector<std::int32_t> sums(330, 7);
  const sim::EncodedAudio first = sim::encodeAudio(sums, 0x04, a);
  const sim::EncodedAudio second = sim::encodeAudio(sums, 0x04, b);
  EXPECT_EQ(first.samples, second.samples);
  // 18 + 164 * 12 = 1986 bits are the codes of the first block; the seed may change only the 62
  // bits after them.
  EXPECT_EQ(bitsOf(first.data, 18 + 164 * 12), bitsOf(second.data, 18 + 164 * 12));
  EXPECT_NE(first.data, second.data);
}

TEST(AudioEncoder, SineSweepFitsTheOutputWidth) {
  struct Case {
    int rateCode;
    std::int32_t limit;  // exclusive bound of the magnitude
  };
  // Rate 0 output is shifted left by 6 bits, so its sums must stay within 2^17 to fit 24 bits; the
  // other rates are held to 2^23 directly.
  for (const Case& c : {Case{0, 1 << 17}, Case{1, 1 << 23}, Case{3, 1 << 23}}) {
    SCOPED_TRACE(c.rateCode);
    const std::vector<std::int32_t> sums = sim::sineSweepWithNoise(20000, c.rateCode, 5);
    ASSERT_EQ(sums.size(), 40000u);
    const auto [low, high] = std::minmax_element(sums.begin(), sums.end());
    EXPECT_GE(*low, -c.limit);
    EXPECT_LT(*high, c.limit);
    EXPECT_GT(*high, c.limit / 2);  // realistic levels, not a whisper
    // The same seed must give the same samples, so that a test using them can be repeated.
    EXPECT_EQ(sums, sim::sineSweepWithNoise(20000, c.rateCode, 5));
    EXPECT_NE(sums, sim::sineSweepWithNoise(20000, c.rateCode, 6));
  }
}

// ---- Screen recordings and the demo set ---------------------------------------------------------

TEST(Recordings, ScreenColumnsFollowTheLayoutOfTheFlags) {
  struct Case {
    std::uint8_t flags;
    std::vector<std::size_t> columnOffsets;  // of the eight columns within a record
  };
  // Eight columns of 480 bytes take 3840 of the 4096. The 256 spare bytes lie at the end of the
  // record, as 128 at the end of each half, or as 32 after each column.
  const std::vector<Case> cases = {
      {0x20, {0, 480, 960, 1440, 1920, 2400, 2880, 3360}},
      {0x21, {0, 480, 960, 1440, 2048, 2528, 3008, 3488}},
      {0x24, {0, 512, 1024, 1536, 2048, 2560, 3072, 3584}},
  };
  // The ninth column does not fit the first record, so it starts a second one at byte 4096 and
  // leaves seven column places there empty.
  std::vector<Bytes> columns(9, Bytes(480));
  for (std::size_t c = 0; c < columns.size(); ++c) {
    for (std::size_t y = 0; y < 480; ++y) columns[c][y] = static_cast<std::uint8_t>(c * 3 + y);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.flags));
    const sim::SimRecording recording = sim::makeScreenRecording("DisplayS", columns, c.flags);
    EXPECT_EQ(recording.flags, c.flags);
    ASSERT_EQ(recording.data.size(), 2 * kRecordBytes);
    std::vector<bool> pixel(recording.data.size(), false);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::size_t start = i / 8 * kRecordBytes + c.columnOffsets[i % 8];
      for (std::size_t k = 0; k < 480; ++k) {
        // k ^ 3 reverses the bytes within each group of four: byte 0 holds row 3 and byte 3 holds
        // row 0.
        ASSERT_EQ(recording.data[start + k], columns[i][k ^ 3]) << i << ":" << k;
        pixel[start + k] = true;
      }
    }
    // Bytes not marked as pixels must be padding, including the empty column places of the second
    // record.
    for (std::size_t at = 0; at < recording.data.size(); ++at) {
      if (!pixel[at]) {
        ASSERT_EQ(recording.data[at], sim::kScreenPadByte) << at;
      }
    }
  }
  EXPECT_THROW(sim::makeScreenRecording("x", columns, 0x25), std::invalid_argument);
  EXPECT_THROW(sim::makeScreenRecording("x", {Bytes(479)}, 0x20), std::invalid_argument);
}

TEST(Recordings, DemoSetServesFourRecordingsOfEveryKind) {
  const std::vector<sim::SimRecording> demo = sim::demoRecordings();
  ASSERT_EQ(demo.size(), 4u);
  // The last name is split into pieces because a \x escape takes in every hex digit after it, and
  // the b and f that follow would be read as part of the number.
  const std::vector<Bytes> names = {bytesOf("Messung_01"), bytesOf("Messung_02"),
                                    bytesOf("ScreenS"),
                                    bytesOf("\xDC"
                                            "berpr\xFC"
                                            "fung \x80")};
  const std::vector<std::uint8_t> flags = {0x00, 0x44, 0x20, 0x01};
  for (std::size_t i = 0; i < demo.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(demo[i].name, names[i]);
    EXPECT_EQ(demo[i].flags, flags[i]);
    ASSERT_FALSE(demo[i].data.empty());
    EXPECT_EQ(demo[i].data.size() % kRecordBytes, 0u);
    // 0x20 marks a screen recording, whose bytes are pixels and cannot be read as audio codes.
    if (!(flags[i] & 0x20)) {
      EXPECT_FALSE(referenceDecode(demo[i].data, flags[i]).overrun);
    }
  }
  EXPECT_EQ(demo[2].data.size(), 100 * kRecordBytes);  // 800 columns, eight a record
  // The test picture: byte 12 of column 1 holds row 15, the first of a new red stripe.
  EXPECT_EQ(demo[2].data[480 + 12], sim::testPicturePixel(1, 15));
  // Without a difference between rows 12 and 15 the check above would also pass for bytes stored
  // in plain order.
  EXPECT_NE(sim::testPicturePixel(1, 15), sim::testPicturePixel(1, 12));
}

}  // namespace
