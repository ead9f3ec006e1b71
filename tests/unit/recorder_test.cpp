#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AudioEncoder.h"
#include "display/DevicePixelColor.h"
#include "link/Wire.h"
#include "recorder/AudioDecoder.h"
#include "recorder/FileStream.h"
#include "recorder/RecorderRecord.h"
#include "recorder/RecordingCopy.h"
#include "recorder/ScreenRecording.h"
#include "recorder/WavHeader.h"

namespace recorder {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes word(std::uint16_t code, std::uint16_t parameter) {
  Bytes b(4);
  wire::writeLe16(b.data(), code);
  wire::writeLe16(b.data() + 2, parameter);
  return b;
}

// ---- FileStream -------------------------------------------------------------------------------

Bytes iota(std::size_t n, std::uint8_t first = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

TEST(FileStream, WritesAndReadsAcrossChunkBoundaries) {
  FileStream s(8);
  const Bytes a = iota(5), b = iota(14, 100);
  ASSERT_TRUE(s.write(a.data(), a.size()));
  ASSERT_TRUE(s.write(b.data(), b.size()));
  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  EXPECT_EQ(s.size(), 19u);
  EXPECT_EQ(s.position(), 19u);
  EXPECT_EQ(s.toVector(), expected);
  EXPECT_LE(s.capacity(), 24u);  // no chunk beyond the one the last byte needs

  std::vector<std::size_t> pieces;
  Bytes joined;
  EXPECT_TRUE(s.forEachChunk([&](const std::uint8_t* p, std::size_t n) {
    pieces.push_back(n);
    joined.insert(joined.end(), p, p + n);
    return true;
  }));
  EXPECT_EQ(pieces, (std::vector<std::size_t>{8, 8, 3}));
  EXPECT_EQ(joined, expected);
  int calls = 0;
  EXPECT_FALSE(s.forEachChunk([&](const std::uint8_t*, std::size_t) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);

  s.seek(6);
  Bytes got(20, 0);
  EXPECT_EQ(s.read(got.data(), 20), 13u);  // only what the stream holds
  got.resize(13);
  EXPECT_EQ(got, Bytes(expected.begin() + 6, expected.end()));
  EXPECT_EQ(s.read(got.data(), 1), 0u);

  s.seek(7);  // overwriting inside keeps the size
  const std::uint8_t two[] = {0xAA, 0xBB};
  ASSERT_TRUE(s.write(two, 2));
  expected[7] = 0xAA;
  expected[8] = 0xBB;
  EXPECT_EQ(s.toVector(), expected);
  EXPECT_EQ(s.position(), 9u);
}

TEST(FileStream, SeekPastTheEndLeavesAZeroGap) {
  FileStream s(8);
  Bytes dirty = Bytes(30, 0xFF);
  ASSERT_TRUE(s.write(dirty.data(), dirty.size()));  // leaves used memory behind the clear
  s.clear();
  EXPECT_EQ(s.size(), 0u);
  s.seek(3);
  EXPECT_EQ(s.size(), 0u);  // a seek alone does not extend
  ASSERT_TRUE(s.write(dirty.data(), 1));
  s.seek(21);
  ASSERT_TRUE(s.write(dirty.data(), 2));
  Bytes expected(23, 0);
  expected[3] = expected[21] = expected[22] = 0xFF;
  EXPECT_EQ(s.toVector(), expected);

  // Shortening keeps the memory, but what it held never reappears in a later gap.
  s.truncate(2);
  EXPECT_EQ(s.position(), 2u);
  s.seek(10);
  ASSERT_TRUE(s.write(dirty.data(), 1));
  expected.assign(11, 0);
  expected[10] = 0xFF;
  EXPECT_EQ(s.toVector(), expected);
  s.truncate(50);
  EXPECT_EQ(s.size(), 11u);
}

TEST(FileStream, PatchesOnlyInsideTheStream) {
  FileStream s(4);
  const Bytes b(10, 0);
  ASSERT_TRUE(s.write(b.data(), b.size()));
  EXPECT_TRUE(s.patchLe32(2, 0x44332211));  // crosses the boundary at 4
  EXPECT_TRUE(s.patchLe32(6, 0x88776655));  // the last four bytes
  EXPECT_FALSE(s.patchLe32(7, 1));
  EXPECT_FALSE(s.patchLe32(SIZE_MAX - 1, 1));
  EXPECT_EQ(s.toVector(), (Bytes{0, 0, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
  EXPECT_EQ(s.position(), 10u);
}

TEST(FileStream, LimitRefusesWholeWrites) {
  FileStream s(8);
  s.setLimit(10);
  const Bytes b = iota(8);
  ASSERT_TRUE(s.write(b.data(), 8));
  EXPECT_FALSE(s.write(b.data(), 3));  // would hold 11
  EXPECT_EQ(s.size(), 8u);
  EXPECT_EQ(s.position(), 8u);
  EXPECT_TRUE(s.write(b.data(), 2));  // exactly the limit
  s.seek(SIZE_MAX - 1);
  EXPECT_FALSE(s.write(b.data(), 4));  // the end would overflow
  EXPECT_FALSE(s.reserve(11));
  EXPECT_TRUE(s.reserve(10));
  EXPECT_EQ(s.toVector(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 1, 2}));
}

TEST(FileStream, AppendSpaceInAChunkAndAcrossABoundary) {
  FileStream s(8);
  const Bytes head = iota(3);
  ASSERT_TRUE(s.write(head.data(), head.size()));
  s.seek(1);                           // appending ignores the position
  std::uint8_t* p = s.appendSpace(4);  // fits behind the 3 bytes of the first chunk
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "\x10\x11\x12\x13", 4);
  ASSERT_TRUE(s.commit(3));  // fewer than asked for
  p = s.appendSpace(12);     // would cross into the next chunk: spare buffer
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 12; ++i) p[i] = static_cast<std::uint8_t>(0x20 + i);
  ASSERT_TRUE(s.commit(12));
  EXPECT_EQ(s.toVector(), (Bytes{1, 2, 3, 0x10, 0x11, 0x12, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25,
                                 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B}));
  EXPECT_EQ(s.position(), 18u);

  s.setLimit(20);
  for (std::size_t n : {2, 7}) {  // in a chunk, then through the spare buffer
    p = s.appendSpace(n + 1);
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xEE, n + 1);
    EXPECT_EQ(s.commit(n + 1), false) << n;
    EXPECT_EQ(s.size(), 18u);
  }
  p = s.appendSpace(2);
  ASSERT_TRUE(s.commit(2));
  EXPECT_EQ(s.size(), 20u);
}

TEST(FileStream, GrowsWithoutOverAllocating) {
  // Many small appends: memory stays the data rounded up to one chunk, however it was written.
  FileStream s(1024);
  const Bytes piece = iota(100);
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(s.write(piece.data(), piece.size()));
    std::uint8_t* p = s.appendSpace(77);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(s.commit(50));
  }
  EXPECT_EQ(s.size(), 300u * 150u);
  EXPECT_LE(s.capacity(), s.size() + s.chunkBytes());
  s.clear();
  EXPECT_EQ(s.capacity(), 0u);
}

// ---- Records ----------------------------------------------------------------------------------

TEST(RecorderRecord, ClassifiesOnTheFullSixteenBitCode) {
  using Kind = RecorderRecordKind;
  struct Case {
    std::uint16_t code;
    std::size_t remaining;
    Kind kind;
    std::size_t length;
  };
  const Case cases[] = {
      {0, 4, Kind::Ignored, 4},          {85, 4, Kind::Ignored, 4},
      {90, 100, Kind::Ignored, 4},       {2, 4, Kind::GripMove, 4},
      {6, 4, Kind::EndOfList, 4},        {269, 32, Kind::ListEntry, 32},
      {269, 31, Kind::Truncated, 0},     {525, 8, Kind::FileHeader, 8},
      {525, 7, Kind::Truncated, 0},      {781, 4100, Kind::FileData, 4100},
      {781, 8200, Kind::FileData, 4100}, {781, 4099, Kind::Truncated, 0},
      {0x000D, 32, Kind::Unlisted, 0},   {0x110D, 32, Kind::Unlisted, 0},
      {0x0155, 4, Kind::Unlisted, 0},  // low byte 85 is not enough
      {0x0106, 4, Kind::Unlisted, 0},    {0x0400 | 13, 8, Kind::Unlisted, 0},
      {1, 4, Kind::Unlisted, 0},         {18, 8, Kind::Unlisted, 0},
  };
  for (const auto& c : cases) {
    Bytes p = word(c.code, 0xBEEF);
    p.resize(std::max<std::size_t>(c.remaining, 4));
    const RecorderRecord r = parseRecorderRecord(p.data(), c.remaining);
    EXPECT_EQ(r.kind, c.kind) << c.code << " in " << c.remaining;
    EXPECT_EQ(r.length, c.length) << c.code << " in " << c.remaining;
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.parameter, 0xBEEF);
  }
  // Fewer than four bytes are never read: exactly-sized heap buffers for ASan.
  for (std::size_t n = 0; n < 4; ++n) {
    auto p = std::make_unique<std::uint8_t[]>(n + 1);
    EXPECT_EQ(parseRecorderRecord(p.get() + 1, n).kind, RecorderRecordKind::Truncated) << n;
  }
}

TEST(RecorderRecord, HeaderAndDataFields) {
  const Bytes header = {0x0D, 0x02, 0x99, 0x45, 0x78, 0x56, 0x34, 0x12};
  const FileHeader h = parseFileHeader(header.data());
  EXPECT_EQ(h.flags, 0x45);
  EXPECT_EQ(h.units, 0x12345678u);
  const Bytes data = {0x0D, 0x03, 0x10, 0xFF};
  EXPECT_EQ(fileDataSequence(data.data()), 0xFF10);
}

TEST(RecorderRecord, FlagHelpers) {
  struct Case {
    std::uint8_t flags;
    bool screen;
    int rate;
    std::uint32_t hz;
    int bytes;
  };
  const Case cases[] = {{0x00, false, 0, 40960, 3},
                        {0x20, true, 0, 40960, 3},
                        {0x45, false, 1, 81920, 4},
                        {0x9F, false, 2, 122880, 4},
                        {0xE0, true, 3, 163840, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(isScreenRecording(c.flags), c.screen) << int{c.flags};
    EXPECT_EQ(rateCode(c.flags), c.rate) << int{c.flags};
    EXPECT_EQ(sampleRate(c.flags), c.hz) << int{c.flags};
    EXPECT_EQ(bytesPerSample(c.flags), c.bytes) << int{c.flags};
  }
}

TEST(ListEntryName, StopsAtZeroOrAfterTwentyEightBytes) {
  struct Case {
    std::string field;  // the bytes behind the word, padded with zeros to 28
    std::u16string name;
  };
  const Case cases[] = {
      {"", u""},
      {std::string("AB\0CD", 5), u"AB"},
      {"REC_001S", u"REC_001S"},
      {std::string(28, 'x'), std::u16string(28, u'x')},  // no zero: all 28, nothing beyond
      {"\xE4\xF6\xFC\xDF\xA0\xFF", u"\u00E4\u00F6\u00FC\u00DF\u00A0\u00FF"},
  };
  for (const auto& c : cases) {
    // Exactly 32 bytes on the heap: a read beyond the record is caught under ASan.
    auto record = std::make_unique<std::uint8_t[]>(32);
    std::memset(record.get(), 0, 32);
    wire::writeLe16(record.get(), wire::kRecListEntry);
    std::memcpy(record.get() + 4, c.field.data(), std::min<std::size_t>(c.field.size(), 28));
    EXPECT_EQ(listEntryName(record.get()), c.name) << c.field;
  }
}

TEST(Windows1252, UpperControlRangeMapsToTheCodePage) {
  Bytes all(32);
  for (int i = 0; i < 32; ++i) all[i] = static_cast<std::uint8_t>(0x80 + i);
  const std::u16string expected =
      u"\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D"
      u"\u017D\u008F\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A"
      u"\u0153\u009D\u017E\u0178";
  EXPECT_EQ(windows1252ToUtf16(all.data(), all.size()), expected);
  const Bytes edges = {0x00, 0x41, 0x7F, 0xA0, 0xFF};
  EXPECT_EQ(windows1252ToUtf16(edges.data(), edges.size()),
            (std::u16string{u'\0', u'A', u'\u007F', u'\u00A0', u'\u00FF'}));
}

// ---- WAV header -------------------------------------------------------------------------------

TEST(WavHeader, RateCode0IsTheFullTable) {
  const auto h = wavHeader(0x00, 16);
  const Bytes expected = {'R',  'I',  'F',  'F',  0x24, 0x10, 0x00, 0x00,  // 16 * 256 + 36
                          'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',  0x10, 0x00, 0x00, 0x00,
                          0x01, 0x00, 0x02, 0x00, 0x00, 0xA0, 0x00, 0x00,  // 40960
                          0x00, 0xC0, 0x03, 0x00,                          // 245760
                          0x06, 0x00, 0x18, 0x00, 'd',  'a',  't',  'a',  0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(Bytes(h.begin(), h.end()), expected);
}

TEST(WavHeader, FormatFieldsPerRateCode) {
  struct Case {
    std::uint8_t flags;
    std::uint32_t rate, byteRate;
    std::uint16_t align, bits;
  };
  const Case cases[] = {{0x00, 40960, 245760, 6, 24},
                        {0x40, 81920, 655360, 8, 32},
                        {0x80, 122880, 983040, 8, 32},
                        {0xC5, 163840, 1310720, 8, 32}};  // the layout bits do not matter
  for (const auto& c : cases) {
    const auto h = wavHeader(c.flags, 0x01000001);
    EXPECT_EQ(wire::readLe32(h.data() + 4), 256u + 36u) << "wraps in 32 bits";
    EXPECT_EQ(wire::readLe32(h.data() + 24), c.rate) << int{c.flags};
    EXPECT_EQ(wire::readLe32(h.data() + 28), c.byteRate) << int{c.flags};
    EXPECT_EQ(wire::readLe16(h.data() + 32), c.align) << int{c.flags};
    EXPECT_EQ(wire::readLe16(h.data() + 34), c.bits) << int{c.flags};
  }
}

TEST(WavHeader, CompletingWritesBothLengths) {
  FileStream s(16);
  ASSERT_TRUE(WriteWavHeader(s, 0x40, 1));
  const Bytes samples(1000, 0x7E);
  ASSERT_TRUE(s.write(samples.data(), samples.size()));
  ASSERT_TRUE(completeWavHeader(s));
  const Bytes out = s.toVector();
  EXPECT_EQ(wire::readLe32(out.data() + 4), 1036u);
  EXPECT_EQ(wire::readLe32(out.data() + 40), 1000u);
  EXPECT_EQ(Bytes(out.begin() + 44, out.end()), samples);

  FileStream bare;
  ASSERT_TRUE(WriteWavHeader(bare, 0, 0));
  ASSERT_TRUE(completeWavHeader(bare));
  EXPECT_EQ(wire::readLe32(bare.toVector().data() + 40), 0u);

  FileStream shortStream;
  ASSERT_TRUE(shortStream.write(samples.data(), 43));
  EXPECT_FALSE(completeWavHeader(shortStream));
  EXPECT_EQ(shortStream.toVector(), Bytes(43, 0x7E));
}

// ---- Audio decoding ---------------------------------------------------------------------------

// Builds a block's bit stream: bits go in from bit 31 of each word down, words little-endian.
class BitWriter {
 public:
  explicit BitWriter(std::size_t bytes) : bytes_(bytes, 0) {}
  void put(std::uint64_t value, unsigned n) {
    for (unsigned i = n; i-- > 0; ++bit_) {
      if ((value >> i) & 1) bytes_[(bit_ / 32) * 4 + 3 - (bit_ % 32) / 8] |= 0x80 >> (bit_ % 8);
    }
  }
  // One code: sign, f = 31 - width, then width bits of m.
  void code(unsigned sign, unsigned width, std::uint32_t m) {
    put(sign, 1);
    put(31 - width, 5);
    put(m, width);
  }
  void value(std::int64_t v, unsigned width) {
    code(v < 0 ? 1 : 0, width, static_cast<std::uint32_t>(v) & ((std::uint64_t{1} << width) - 1));
  }
  std::size_t bit() const { return bit_; }
  Bytes bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::size_t bit_ = 0;
};

struct Decoded {
  Bytes bytes;
  std::uint32_t decodedBytes = 0;
  bool ok = false;
};

Decoded decodeFast(const Bytes& data, std::uint8_t flags, std::size_t chunk = 1 << 20) {
  FileStream s(chunk);
  Decoded d;
  d.ok = DecodeAudioRecord(data.data(), flags, s, d.decodedBytes);
  d.bytes = s.toVector();
  return d;
}

Decoded decodeBitwise(const Bytes& data, std::uint8_t flags) {
  FileStream s;
  Decoded d;
  d.ok = DecodeAudioRecordBitwise(data.data(), flags, s, d.decodedBytes);
  d.bytes = s.toVector();
  return d;
}

// The samples of a decoded stream as the sums they were written from: 24-bit samples are
// sum * 64, so their low 6 bits are zero and the sum is sign-extended from 18 bits.
std::vector<std::int32_t> sums(const Bytes& out, int sampleBytes) {
  std::vector<std::int32_t> v;
  for (std::size_t i = 0; i + sampleBytes <= out.size(); i += sampleBytes) {
    if (sampleBytes == 4) {
      v.push_back(static_cast<std::int32_t>(wire::readLe32(out.data() + i)));
    } else {
      const std::uint32_t s24 = out[i] | (out[i + 1] << 8) | (out[i + 2] << 16);
      v.push_back(static_cast<std::int32_t>(s24 << 8) >> 14);
    }
  }
  return v;
}

// The layouts written out by hand, apart from the helpers both decoders share: blocks per
// record, bytes per block and per sample, and the most sample bytes a record can give (a pair
// starts while 74 bits remain and takes at least 12: (bits - 74) / 12 + 1 pairs a block).
struct LiteralLayout {
  std::uint8_t flags;
  int blocks;
  std::size_t blockBytes;
  int sampleBytes;
  std::size_t maxBytes;
};
constexpr LiteralLayout kLayouts[] = {
    {0x00, 1, 4096, 3, 2725 * 2 * 3},     {0x01, 2, 2048, 3, 2 * 1360 * 2 * 3},
    {0x04, 16, 256, 3, 16 * 165 * 2 * 3}, {0x05, 16, 256, 3, 16 * 165 * 2 * 3},  // bit 2 wins
    {0x40, 1, 4096, 4, 2725 * 2 * 4},     {0x41, 2, 2048, 4, 2 * 1360 * 2 * 4},
    {0x44, 16, 256, 4, 16 * 165 * 2 * 4}, {0x81, 2, 2048, 4, 2 * 1360 * 2 * 4},
    {0xC5, 16, 256, 4, 16 * 165 * 2 * 4},
};

const LiteralLayout& literalLayout(std::uint8_t flags) {
  for (const LiteralLayout& l : kLayouts)
    if (l.flags == flags) return l;
  ADD_FAILURE() << "no literal layout for flags " << int{flags};
  return kLayouts[0];
}

TEST(AudioDecoder, LayoutsAndSampleSizesAreTheLiteralOnes) {
  for (const LiteralLayout& l : kLayouts) {
    const AudioBlockLayout layout = audioBlockLayout(l.flags);
    EXPECT_EQ(layout.blocks, l.blocks) << int{l.flags};
    EXPECT_EQ(layout.blockBytes, l.blockBytes) << int{l.flags};
    EXPECT_EQ(bytesPerSample(l.flags), l.sampleBytes) << int{l.flags};
    EXPECT_EQ(maxDecodedRecordBytes(l.flags), l.maxBytes) << int{l.flags};
  }
}

TEST(AudioDecoder, WorkedExampleAtBothWidths) {
  Bytes data(4096, 0);
  const Bytes start = {0x7F, 0x3D, 0xFB, 0x72, 0x00, 0x18, 0x00, 0xF5};
  std::copy(start.begin(), start.end(), data.begin());
  const Bytes wide = {0x05, 0,    0,    0,    0xFE, 0xFF, 0xFF, 0xFF, 0x06, 0, 0, 0,
                      0xFE, 0xFF, 0xFF, 0xFF, 0x05, 0,    0,    0,    0x01, 0, 0, 0};
  struct Case {
    std::uint8_t flags;
    Bytes first;
  };
  const Case cases[] = {
      {0x00,
       {0x40, 0x01, 0x00, 0x80, 0xFF, 0xFF, 0x80, 0x01, 0x00, 0x80, 0xFF, 0xFF, 0x40, 0x01, 0x00,
        0x40, 0x00, 0x00}},
      {0x40, wide},
      {0xC4, wide},  // the first of sixteen blocks starts the same way
  };
  for (const auto& c : cases) {
    for (const Decoded& d : {decodeFast(data, c.flags), decodeBitwise(data, c.flags)}) {
      ASSERT_TRUE(d.ok);
      ASSERT_GE(d.bytes.size(), c.first.size());
      EXPECT_EQ(Bytes(d.bytes.begin(), d.bytes.begin() + c.first.size()), c.first) << int{c.flags};
      EXPECT_EQ(d.decodedBytes, d.bytes.size());
    }
  }
}

TEST(AudioDecoder, ZeroBlocksStopByTheBudgetRule) {
  // 2048 zero bits are 37-bit zero codes: 54 of them (27 pairs) before fewer than 74 bits remain.
  // One 32768-bit block: 884 codes leave 60 bits; 16384-bit halves: 442 codes each.
  const Bytes zeros(4096, 0);
  struct Case {
    std::uint8_t flags;
    std::size_t samples;
  };
  const Case cases[] = {{0x04, 16 * 54}, {0x01, 2 * 442}, {0x00, 884}, {0x44, 16 * 54}};
  for (const auto& c : cases) {
    const std::size_t bytes = c.samples * literalLayout(c.flags).sampleBytes;
    for (const Decoded& d : {decodeFast(zeros, c.flags), decodeBitwise(zeros, c.flags)}) {
      EXPECT_EQ(d.bytes, Bytes(bytes, 0)) << int{c.flags};
      EXPECT_EQ(d.decodedBytes, bytes) << int{c.flags};
    }
  }
  EXPECT_EQ(decodeFast(zeros, 0x04).bytes.size() / 16, 162u);  // per 256-byte block, rate 0
}

// Edge cases: codes written at the start of block `block` (of the flags' layout), zeros after.
// expected are the first sums of that block, left and right alternating.
struct EdgeCase {
  const char* name;
  std::uint8_t flags;
  int block;
  void (*write)(BitWriter&);
  std::vector<std::int32_t> expected;
};

TEST(AudioDecoder, EdgeCases) {
  const EdgeCase cases[] = {
      {"f=31 is a six-bit code of 0 or -1",
       0x40,
       0,
       [](BitWriter& w) {
         w.code(0, 0, 0);
         w.code(1, 0, 0);
         w.code(1, 0, 0);
         w.code(0, 3, 5);
       },
       {0, -1, -1, 4}},
      {"f=0, s=1, m=0 is -2^31", 0x40, 0, [](BitWriter& w) { w.code(1, 31, 0); }, {INT32_MIN, 0}},
      {"sums wrap in 32 bits",
       0x40,
       0,
       [](BitWriter& w) {
         w.value(INT32_MAX, 31);
         w.value(-1, 0);
         w.value(1, 1);
         w.value(-1, 0);
       },
       {INT32_MAX, -1, INT32_MIN, -2}},
      {"sign bit is the last bit of a word",
       0x40,
       0,
       [](BitWriter& w) {
         w.value(-3, 25);  // 31 bits
         w.code(1, 4, 9);  // sign at bit 31 of the stream, f and m in the next word
         w.value(2, 2);
       },
       {-3, 9 - 16, -1}},
      {"code ends on the last bit of a word",
       0x40,
       0,
       [](BitWriter& w) {
         w.value(100, 26);  // 32 bits
         w.value(-100, 26);
         w.value(7, 4);
       },
       {100, -100, 107}},
      {"37-bit codes straddling words",
       0x40,
       0,
       [](BitWriter& w) {
         for (int i = 0; i < 6; ++i) w.value(i % 2 ? -0x40000001LL : 0x3FFFFFFF, 31);
       },
       {0x3FFFFFFF, -0x40000001, 0x7FFFFFFE, 0x7FFFFFFE, -0x40000003, 0x3FFFFFFD}},
      {"a 2^17 sum is 00 00 80 at rate 0",
       0x00,
       0,
       [](BitWriter& w) { w.value(1 << 17, 18); },
       {-(1 << 17), 0}},
      {"sixteen blocks restart sums and channel",
       0x04,
       1,
       [](BitWriter& w) {
         w.value(3, 3);
         w.value(-4, 3);
       },
       {3, -4, 3, -4}},
      {"the second half starts at byte 2048",
       0x41,
       1,
       [](BitWriter& w) { w.value(-77, 8); },
       {-77, 0, -77}},
  };
  for (const auto& c : cases) {
    const LiteralLayout& layout = literalLayout(c.flags);
    // Blocks before the one under test are full of 6-bit "-1" codes, so that their sums differ.
    Bytes data(4096, 0xFF);
    BitWriter w(layout.blockBytes);
    c.write(w);
    const Bytes block = w.bytes();
    std::copy(block.begin(), block.end(), data.begin() + c.block * layout.blockBytes);
    for (std::size_t b = c.block + 1; b < static_cast<std::size_t>(layout.blocks); ++b)
      std::fill_n(data.begin() + b * layout.blockBytes, layout.blockBytes, 0);

    const int sampleBytes = layout.sampleBytes;
    // -1 codes of 6 bits: (bits - 74) / 12 + 1 pairs in each earlier block.
    const std::size_t skip = c.block * ((layout.blockBytes * 8 - 74) / 12 + 1) * 2;
    for (const Decoded& d : {decodeFast(data, c.flags), decodeBitwise(data, c.flags)}) {
      ASSERT_TRUE(d.ok) << c.name;
      std::vector<std::int32_t> got = sums(d.bytes, sampleBytes);
      ASSERT_GE(got.size(), skip + c.expected.size()) << c.name;
      got = std::vector<std::int32_t>(got.begin() + skip, got.begin() + skip + c.expected.size());
      // 24-bit samples keep the low 18 bits of the sum.
      std::vector<std::int32_t> expected = c.expected;
      if (sampleBytes == 3)
        for (auto& e : expected)
          e = static_cast<std::int32_t>(static_cast<std::uint32_t>(e) << 14) >> 14;
      EXPECT_EQ(got, expected) << c.name;
    }
  }
  // The 2^17 case, as bytes.
  BitWriter w(4096);
  w.value(1 << 17, 18);
  const Bytes out = decodeFast(w.bytes(), 0).bytes;
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{0x00, 0x00, 0x80}));
}

TEST(AudioDecoder, RightValueFollowsWhenTheBudgetDropsBelow74) {
  // 164 pairs of 6-bit codes leave 80 of 2048 bits; a 37-bit left value leaves 43, and its right
  // partner is still read. That is 165 pairs, the most a 256-byte block can give.
  BitWriter w(256);
  for (int i = 0; i < 328; ++i) w.value(0, 0);
  ASSERT_EQ(w.bit(), 2048u - 80u);
  w.value(7, 31);
  w.value(9, 31);
  Bytes data(4096, 0);
  const Bytes block = w.bytes();
  std::copy(block.begin(), block.end(), data.begin());
  for (const Decoded& d : {decodeFast(data, 0x44), decodeBitwise(data, 0x44)}) {
    const auto got = sums(d.bytes, 4);
    ASSERT_EQ(got.size(), 330u + 15u * 54u);
    EXPECT_EQ(got[328], 7);
    EXPECT_EQ(got[329], 9);
    EXPECT_EQ(got[330], 0);  // the next block restarts
  }
  EXPECT_EQ(maxDecodedRecordBytes(0x44), 16u * 330u * 4u);
}

TEST(AudioDecoder, FastMatchesBitwiseOnRandomInput) {
  std::mt19937 rng(20240521);
  // Random bits give widths spread over 0..31; bits biased to ones give mostly short codes, to
  // zeros mostly long ones, so codes start and end at every bit of a word.
  const auto fill = [&rng](Bytes& data, int kind) {
    for (std::size_t i = 0; i < data.size(); i += 4) {
      std::uint32_t v = rng();
      if (kind == 1) v |= rng() | rng();
      if (kind == 2) v &= rng() & rng();
      wire::writeLe32(data.data() + i, v);
    }
  };
  for (std::uint8_t layout : {0x00, 0x01, 0x04, 0x05}) {
    for (int rate = 0; rate < 4; ++rate) {
      const auto flags = static_cast<std::uint8_t>(layout | (rate << 6));
      for (int kind = 0; kind < 3; ++kind) {
        // Several records into one stream behind a header, with small chunks so that the fast
        // decoder's space often crosses a chunk boundary.
        FileStream fast(256), slow;
        ASSERT_TRUE(WriteWavHeader(fast, flags, 0));
        ASSERT_TRUE(WriteWavHeader(slow, flags, 0));
        std::uint32_t fastBytes = 0, slowBytes = 0;
        Bytes data(4096);
        for (int record = 0; record < 8; ++record) {
          fill(data, kind);
          ASSERT_TRUE(DecodeAudioRecord(data.data(), flags, fast, fastBytes));
          ASSERT_TRUE(DecodeAudioRecordBitwise(data.data(), flags, slow, slowBytes));
        }
        EXPECT_EQ(fastBytes, slowBytes) << int{flags} << " kind " << kind;
        EXPECT_EQ(fast.size(), slow.size()) << int{flags} << " kind " << kind;
        EXPECT_TRUE(fast.toVector() == slow.toVector()) << int{flags} << " kind " << kind;
        EXPECT_EQ(fastBytes + kWavHeaderSize, fast.size());
      }
    }
  }
}

// Both decoders against the simulator's encoder, which knows the layouts, the sample sizes and
// the 74-bit rule on its own: a fault in what the decoders share shows here.
void expectBothDecode(const sim::EncodedAudio& audio, std::uint8_t flags) {
  FileStream fast(256), slow;
  std::uint32_t fastBytes = 0, slowBytes = 0;
  for (std::size_t at = 0; at < audio.data.size(); at += wire::kFileDataBytes) {
    ASSERT_TRUE(DecodeAudioRecord(audio.data.data() + at, flags, fast, fastBytes));
    ASSERT_TRUE(DecodeAudioRecordBitwise(audio.data.data() + at, flags, slow, slowBytes));
  }
  EXPECT_TRUE(fast.toVector() == audio.wav);
  EXPECT_TRUE(slow.toVector() == audio.wav);
  EXPECT_EQ(fastBytes, audio.wav.size());
  EXPECT_EQ(slowBytes, audio.wav.size());
}

TEST(AudioDecoder, BothDecodeTheEncodersRecordingsInEveryLayout) {
  struct Case {
    const char* name;
    std::uint8_t encoded, decoded;  // flags
  };
  const Case cases[] = {
      {"one block, rate 0", 0x00, 0x00},
      {"two halves, rate 0", 0x01, 0x01},
      {"sixteen blocks, rate 0", 0x04, 0x04},
      {"one block, rate 1", 0x40, 0x40},
      {"two halves, rate 2", 0x81, 0x81},
      {"sixteen blocks, rate 3", 0xC4, 0xC4},
      {"both layout bits: sixteen blocks", 0x44, 0x45},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sim::EncodedAudio audio =
        sim::encodeAudio(sim::sineSweepWithNoise(6000, c.encoded >> 6, c.encoded + 1u), c.encoded);
    ASSERT_GT(audio.data.size(), wire::kFileDataBytes);
    expectBothDecode(audio, c.decoded);
  }
}

TEST(AudioDecoder, APairStartsWithExactly74BitsLeftButNotWith73) {
  // In the first 2048-bit block 26 pairs of 37-bit codes take 1924 bits; a pair of 19-bit codes
  // (50 bits) then leaves exactly 74, and one more 37-bit pair ends the block. With codes of 20
  // and 19 bits (51) 73 are left: the pair goes to the next block and random bits fill the tail.
  // Every other block holds 165 padding pairs of 6-bit codes.
  struct Case {
    const char* name;
    std::vector<int> lastWidths;
    std::size_t firstBlockPairs;
  };
  const Case cases[] = {{"74 bits left", {19, 19, 31, 31}, 28}, {"73 bits left", {20, 19}, 27}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::AudioEncoderOptions options;
    options.widths.assign(52, 31);
    options.widths.insert(options.widths.end(), c.lastWidths.begin(), c.lastWidths.end());
    std::vector<std::int32_t> sums;
    for (int i = 0; i < static_cast<int>(options.widths.size()); ++i)
      sums.push_back(i % 2 ? -1000 * i : 1000 * i);
    const sim::EncodedAudio audio = sim::encodeAudio(sums, 0x44, options);
    ASSERT_EQ(audio.data.size(), wire::kFileDataBytes);
    ASSERT_EQ(audio.wav.size(), (c.firstBlockPairs + 15 * 165) * 2 * 4);
    expectBothDecode(audio, 0x44);
  }
}

TEST(AudioDecoder, ReadsNothingBeyondTheRecord) {
  // The record at the very end of a heap block of exactly 4096 bytes, for ASan; both layout bits.
  auto data = std::make_unique<std::uint8_t[]>(4096);
  std::mt19937 rng(7);
  for (std::uint8_t flags : {0x05, 0x45, 0x00, 0x01}) {
    for (int i = 0; i < 4096; ++i) data[i] = static_cast<std::uint8_t>(rng());
    FileStream fast, slow;
    std::uint32_t a = 0, b = 0;
    EXPECT_TRUE(DecodeAudioRecord(data.get(), flags, fast, a));
    EXPECT_TRUE(DecodeAudioRecordBitwise(data.get(), flags, slow, b));
    EXPECT_TRUE(fast.toVector() == slow.toVector()) << int{flags};
  }
  // Both bits: bit 2 wins, sixteen 256-byte blocks.
  std::fill_n(data.get(), 4096, 0);
  FileStream s;
  std::uint32_t n = 0;
  ASSERT_TRUE(DecodeAudioRecord(data.get(), 0x05, s, n));
  EXPECT_EQ(n, 16u * 162u);
}

TEST(AudioDecoder, RefusedWriteStopsAndCountsOnlyWhatWasAppended) {
  Bytes data(4096, 0);  // 884 zero samples
  FileStream fast(64), slow(64);
  fast.setLimit(44 + 100);
  slow.setLimit(44 + 100);
  ASSERT_TRUE(WriteWavHeader(fast, 0, 0));
  ASSERT_TRUE(WriteWavHeader(slow, 0, 0));
  std::uint32_t fastBytes = 5, slowBytes = 5;
  EXPECT_FALSE(DecodeAudioRecord(data.data(), 0, fast, fastBytes));
  EXPECT_EQ(fastBytes, 5u);  // the fast decoder appends a record whole or not at all
  EXPECT_EQ(fast.size(), 44u);
  EXPECT_FALSE(DecodeAudioRecordBitwise(data.data(), 0, slow, slowBytes));
  EXPECT_EQ(slowBytes, 5u + 99u);  // 33 whole samples fit
  EXPECT_EQ(slow.size(), 44u + 99u);
}

// ---- Screen recordings ------------------------------------------------------------------------

// An RGB888 image with row padding and guard bands: every byte that is not a drawn pixel keeps
// its sentinel.
class RecordingImage {
 public:
  RecordingImage(int width, int height)
      : width_(width),
        height_(height),
        bytesPerLine_((static_cast<std::size_t>(width) * 3 + 3) / 4 * 4),
        buffer_(kGuard + bytesPerLine_ * height + kGuard, kSentinel) {}
  std::uint8_t* bits() { return buffer_.data() + kGuard; }
  std::size_t bytesPerLine() const { return bytesPerLine_; }
  int width() const { return width_; }
  int height() const { return height_; }
  const Bytes& buffer() const { return buffer_; }
  // The buffer as it should be with the given pixels set.
  Bytes with(const std::vector<std::array<int, 3>>& pixels) const {  // x, y, device byte
    Bytes expected(buffer_.size(), kSentinel);
    for (const auto& [x, y, v] : pixels) {
      if (x < 0 || x >= width_ || y < 0 || y >= height_) continue;
      const display::Rgb c = display::DevicePixelColor(static_cast<std::uint8_t>(v));
      std::uint8_t* p = expected.data() + kGuard + y * bytesPerLine_ + x * 3;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
    return expected;
  }

 private:
  static constexpr std::size_t kGuard = 64;
  static constexpr std::uint8_t kSentinel = 0x5A;
  int width_, height_;
  std::size_t bytesPerLine_;
  Bytes buffer_;
};

std::uint8_t pixelByte(int column, int k) {
  return static_cast<std::uint8_t>(column * 61 + k * 7 + 1);
}

TEST(ScreenRecording, ColumnsPerLayoutClippedToTheImage) {
  struct Case {
    std::uint8_t flags;
    std::array<std::size_t, 8> offsets;
    int columnBase, width, height;
  };
  const std::array<std::size_t, 8> plain = {0, 480, 960, 1440, 1920, 2400, 2880, 3360};
  const std::array<std::size_t, 8> padded = {0, 512, 1024, 1536, 2048, 2560, 3072, 3584};
  const std::array<std::size_t, 8> halves = {0, 480, 960, 1440, 2048, 2528, 3008, 3488};
  const Case cases[] = {
      {0x00, plain, 0, 810, 490},
      {0x20, plain, 8, 810, 490},
      {0x24, padded, 16, 810, 490},
      {0x21, halves, 800, 810, 490},  // last two columns clipped
      {0x00, plain, 0, 9, 200},       // narrow and short image
      {0x00, plain, -6, 30, 490},     // the first two columns lie left of the image
      {0x00, plain, 810, 810, 490},   // entirely right of the image: unchanged
      {0x00, plain, INT32_MAX - 3, 810, 490},
      {0x00, plain, 0, 810, 5},  // no rows for recording pixels
  };
  for (const auto& c : cases) {
    Bytes data(4096, 0xEE);  // padding bytes must never show
    std::vector<std::array<int, 3>> pixels;
    for (int col = 0; col < 8; ++col) {
      for (int k = 0; k < 480; ++k) {
        data[c.offsets[col] + k] = pixelByte(col, k);
        const std::int64_t x = std::int64_t{c.columnBase} + col + 4;
        if (x < c.width) pixels.push_back({static_cast<int>(x), (k ^ 3) + 5, pixelByte(col, k)});
      }
    }
    RecordingImage image(c.width, c.height);
    drawRecordingColumns(data.data(), c.flags, c.columnBase, image.bits(), image.bytesPerLine(),
                         image.width(), image.height());
    EXPECT_TRUE(image.buffer() == image.with(pixels))
        << "flags " << int{c.flags} << " base " << c.columnBase << " " << c.width << "x"
        << c.height;
  }
}

TEST(ScreenRecording, GroupsOfFourBytesAreReversed) {
  Bytes data(4096, 0);
  for (int k = 0; k < 8; ++k) data[k] = static_cast<std::uint8_t>(0x10 + k);
  RecordingImage image(10, 20);
  drawRecordingColumns(data.data(), 0, 0, image.bits(), image.bytesPerLine(), 10, 20);
  const auto red = [&](int x, int y) { return image.bits()[y * image.bytesPerLine() + x * 3]; };
  // Rows 5..12 of bitmap column 4 hold bytes 3, 2, 1, 0, 7, 6, 5, 4; red is the low two bits.
  const int expected[] = {0x13, 0x12, 0x11, 0x10, 0x17, 0x16, 0x15, 0x14};
  for (int row = 0; row < 8; ++row) EXPECT_EQ(red(4, row + 5), (expected[row] & 3) * 85) << row;
}

TEST(ScreenRecording, BothLayoutBitsDrawOnlyBytesInsideTheRecord) {
  // Columns at 512-byte steps plus 128 after the fourth: the last starts at 3712 and has only
  // 384 of its 480 bytes in the record. The record ends an exactly-sized heap block (ASan).
  auto data = std::make_unique<std::uint8_t[]>(4096);
  std::fill_n(data.get(), 4096, 0xEE);
  std::vector<std::array<int, 3>> pixels;
  const std::size_t offsets[] = {0, 512, 1024, 1536, 2176, 2688, 3200, 3712};
  for (int col = 0; col < 8; ++col) {
    for (int k = 0; k < 480 && offsets[col] + k < 4096; ++k) {
      data[offsets[col] + k] = pixelByte(col, k);
      pixels.push_back({col + 4, (k ^ 3) + 5, pixelByte(col, k)});
    }
  }
  EXPECT_EQ(pixels.size(), 7u * 480u + 384u);
  RecordingImage image(20, 490);
  drawRecordingColumns(data.get(), 0x25, 0, image.bits(), image.bytesPerLine(), 20, 490);
  EXPECT_TRUE(image.buffer() == image.with(pixels));
}

// ---- Recording copy ---------------------------------------------------------------------------

Bytes fileHeaderRecord(std::uint8_t flags, std::uint32_t units) {
  Bytes r = word(wire::kRecFileHeader, 0);
  r.resize(8);
  r[3] = flags;
  wire::writeLe32(r.data() + 4, units);
  return r;
}

Bytes fileDataRecord(std::uint16_t sequence, std::uint8_t fill) {
  Bytes r = word(wire::kRecFileData, sequence);
  r.resize(wire::kFileDataSize, fill);
  return r;
}

TEST(RecordingCopy, RawCopyStoresTheDataUnchanged) {
  RecordingCopy copy;
  FileStream stream;
  copy.DecodedBytes = 99;
  copy.start(false);
  EXPECT_EQ(copy.DecodedBytes, 0u);
  EXPECT_EQ(copy.fileHeader(fileHeaderRecord(0x00, 40).data(), stream), kCopyRecordTreated);
  EXPECT_EQ(stream.size(), 0u);  // no WAV header
  EXPECT_TRUE(copy.savesFile());
  EXPECT_FALSE(copy.writesWav());
  const int progress[] = {40, 80, 120};
  Bytes expected;
  for (int i = 0; i < 3; ++i) {
    const Bytes r =
        fileDataRecord(static_cast<std::uint16_t>(16 * i), static_cast<std::uint8_t>(i + 1));
    EXPECT_FALSE(copy.complete());
    EXPECT_EQ(copy.fileData(r.data(), stream, {}), kCopyRecordTreated);
    EXPECT_EQ(copy.progress(), progress[i]);
    expected.insert(expected.end(), r.begin() + 4, r.end());
  }
  EXPECT_TRUE(copy.complete());
  EXPECT_TRUE(stream.toVector() == expected);
  EXPECT_EQ(copy.DecodedBytes, 3u * 4096u);
  EXPECT_DOUBLE_EQ(copy.compressionRate(), 1.0);
}

TEST(RecordingCopy, OutOfSequenceDataIsNotUsedButCounted) {
  RecordingCopy copy;
  FileStream stream;
  copy.start(false);
  copy.fileHeader(fileHeaderRecord(0x00, 32).data(), stream);
  EXPECT_EQ(copy.fileData(fileDataRecord(16, 1).data(), stream, {}), kCopyRecordFailed);
  EXPECT_EQ(copy.ReceivedUnits, 16u);
  EXPECT_EQ(copy.progress(), 50);
  EXPECT_EQ(stream.size(), 0u);
  EXPECT_EQ(copy.DecodedBytes, 0u);
  // Only the low 16 bits of ReceivedUnits are compared.
  copy.ReceivedUnits = 0x12340000;
  EXPECT_EQ(copy.fileData(fileDataRecord(0, 1).data(), stream, {}), kCopyRecordTreated);
}

TEST(RecordingCopy, AudioCopyWritesHeaderAndSamples) {
  RecordingCopy copy;
  FileStream stream;
  copy.start(true);
  copy.fileHeader(fileHeaderRecord(0x44, 16).data(), stream);
  EXPECT_TRUE(copy.writesWav());
  EXPECT_EQ(copy.compressionRate(), 0.0);
  // Rate code 1: 81920 Hz, 32-bit stereo; 16 units announced.
  const Bytes header = {'R',  'I',  'F',  'F',  0x24, 0x10, 0x00, 0x00,  // 16 * 256 + 36
                        'W',  'A',  'V',  'E',  'f',  'm',  't',  ' ',  0x10, 0x00, 0x00, 0x00,
                        0x01, 0x00, 0x02, 0x00, 0x00, 0x40, 0x01, 0x00,  // 81920
                        0x00, 0x00, 0x0A, 0x00,                          // 655360
                        0x08, 0x00, 0x20, 0x00, 'd',  'a',  't',  'a',  0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(stream.toVector(), header);
  EXPECT_EQ(copy.fileData(fileDataRecord(0, 0).data(), stream, {}), kCopyRecordTreated);
  EXPECT_EQ(copy.DecodedBytes, 16u * 54u * 4u);
  Bytes expected = header;
  expected.resize(44 + 16 * 54 * 4, 0);  // zero data: 37-bit zero codes, zero samples
  EXPECT_EQ(stream.toVector(), expected);
  EXPECT_DOUBLE_EQ(copy.compressionRate(), 16 * 54 * 4 / 4096.0);
  EXPECT_TRUE(copy.complete());
}

TEST(RecordingCopy, ScreenCopyDrawsEightColumnsARecord) {
  RecordingCopy copy;
  FileStream stream;
  RecordingImage image(30, 490);
  const RecordingCopy::ImageTarget target{image.bits(), image.bytesPerLine(), 30, 490};
  copy.start(true);
  copy.fileHeader(fileHeaderRecord(0x20, 32).data(), stream);
  EXPECT_TRUE(copy.drawsImage());
  EXPECT_FALSE(copy.savesFile());
  EXPECT_EQ(copy.fileData(fileDataRecord(0, 0x03).data(), stream, target), kCopyRecordTreated);
  EXPECT_EQ(copy.fileData(fileDataRecord(16, 0xE0).data(), stream, target), kCopyRecordTreated);
  EXPECT_EQ(copy.ColumnBase, 16);
  EXPECT_EQ(copy.DecodedBytes, 0u);
  EXPECT_EQ(stream.size(), 0u);
  std::vector<std::array<int, 3>> pixels;
  for (int x = 0; x < 16; ++x)
    for (int y = 5; y < 485; ++y) pixels.push_back({x + 4, y, x < 8 ? 0x03 : 0xE0});
  EXPECT_TRUE(image.buffer() == image.with(pixels));
  // A new header starts at column 0 again.
  copy.fileHeader(fileHeaderRecord(0x20, 32).data(), stream);
  EXPECT_EQ(copy.ColumnBase, 0);
}

TEST(RecordingCopy, RefusedWritesGiveTheFailedState) {
  struct Case {
    bool decompress;
    std::size_t limit;     // room for one record's bytes, not two
    std::uint32_t stored;  // DecodedBytes after the first record
  };
  const Case cases[] = {{false, 4096 + 100, 4096}, {true, 44 + 3000, 884 * 3}};
  for (const auto& c : cases) {
    RecordingCopy copy;
    FileStream stream(512);
    stream.setLimit(c.limit);
    copy.start(c.decompress);
    copy.fileHeader(fileHeaderRecord(0x00, 64).data(), stream);
    EXPECT_EQ(copy.fileData(fileDataRecord(0, 0).data(), stream, {}), kCopyRecordTreated);
    EXPECT_EQ(copy.fileData(fileDataRecord(16, 0).data(), stream, {}), kCopyRecordFailed);
    EXPECT_EQ(copy.DecodedBytes, c.stored) << c.decompress;
    EXPECT_EQ(copy.ReceivedUnits, 32u);
  }
  // A refused WAV header is ignored.
  RecordingCopy copy;
  FileStream stream;
  stream.setLimit(43);
  copy.start(true);
  EXPECT_EQ(copy.fileHeader(fileHeaderRecord(0x00, 64).data(), stream), kCopyRecordTreated);
  EXPECT_EQ(stream.size(), 0u);
}

TEST(RecordingCopy, ProgressNeverDividesByZeroOrOverflows) {
  RecordingCopy copy;
  FileStream stream;
  copy.start(false);
  copy.fileHeader(fileHeaderRecord(0x00, 0).data(), stream);
  EXPECT_EQ(copy.progress(), 100);
  EXPECT_FALSE(copy.complete());
  copy.fileData(fileDataRecord(0, 0).data(), stream, {});
  EXPECT_EQ(copy.progress(), 100);
  EXPECT_FALSE(copy.complete());  // a zero-length recording never completes by its data

  copy.FileUnits = 7;
  copy.ReceivedUnits = 16;
  EXPECT_EQ(copy.progress(), 228);  // unsigned division, past the bar's end
  copy.FileUnits = 0xFFFFFFFF;
  copy.ReceivedUnits = 0xFFFFFFF0;
  EXPECT_EQ(copy.progress(), 99);  // 64-bit product
  copy.FileUnits = 1;
  EXPECT_EQ(copy.progress(), INT_MAX);
}

}  // namespace
}  // namespace recorder
