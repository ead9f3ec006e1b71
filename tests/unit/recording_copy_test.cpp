// A recording copy's own state: it starts from nothing, takes data only behind its file header,
// and ends at the bound of its output file however long the device keeps sending.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "link/Wire.h"
#include "recorder/FileStream.h"
#include "recorder/RecordingCopy.h"
#include "recorder/WavHeader.h"

namespace recorder {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes headerRecord(std::uint8_t flags, std::uint32_t units) {
  Bytes r(wire::kFileHeaderSize, 0);
  wire::writeLe16(r.data(), wire::kRecFileHeader);
  r[wire::kFileHeaderFlags] = flags;
  wire::writeLe32(r.data() + wire::kFileHeaderUnits, units);
  return r;
}

Bytes dataRecord(std::uint32_t sequence, std::uint8_t fill) {
  Bytes r(wire::kFileDataSize, fill);
  wire::writeLe16(r.data(), wire::kRecFileData);
  wire::writeLe16(r.data() + wire::kFileDataSequence, static_cast<std::uint16_t>(sequence));
  return r;
}

// A copy that ended by its time-out leaves counters behind; the next copy must not take a late
// data record of the old one, whatever sequence it carries, and must not write before its own
// header.
TEST(RecordingCopyStart, DataBeforeTheHeaderFailsAndIsNotStored) {
  struct Case {
    bool decompress;
    int recordsBefore;  // data records the failed copy had taken
  };
  const Case cases[] = {{false, 0}, {false, 1}, {true, 0}, {true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "decompress " << c.decompress << ", " << c.recordsBefore);
    RecordingCopy copy;
    FileStream stream;
    copy.start(c.decompress);
    copy.fileHeader(headerRecord(0x01, 64).data(), stream);
    for (int i = 0; i < c.recordsBefore; ++i)
      copy.fileData(dataRecord(16u * i, 7).data(), stream, {});
    const std::uint32_t late = copy.ReceivedUnits;  // the record the old copy waited for

    stream.clear();
    copy.start(c.decompress);
    EXPECT_EQ(copy.ReceivedUnits, 0u);
    EXPECT_EQ(copy.FileUnits, 0u);
    EXPECT_EQ(copy.RecordingFlags, 0u);
    EXPECT_EQ(copy.DecodedBytes, 0u);
    EXPECT_EQ(copy.fileBytes(), 0u);
    EXPECT_FALSE(copy.headerArrived());
    EXPECT_EQ(copy.fileData(dataRecord(late, 7).data(), stream, {}), kCopyRecordFailed);
    EXPECT_EQ(copy.fileData(dataRecord(0, 7).data(), stream, {}), kCopyRecordFailed);
    EXPECT_EQ(stream.size(), 0u);
    EXPECT_EQ(copy.DecodedBytes, 0u);
    EXPECT_FALSE(copy.complete());

    // Its own header starts it from zero: the first record in sequence is taken, and the file
    // begins with what the header wrote.
    EXPECT_EQ(copy.fileHeader(headerRecord(0x00, 16).data(), stream), kCopyRecordTreated);
    const std::size_t headerBytes = c.decompress ? kWavHeaderSize : 0;
    ASSERT_EQ(stream.size(), headerBytes);
    EXPECT_EQ(copy.fileData(dataRecord(0, 9).data(), stream, {}), kCopyRecordTreated);
    EXPECT_TRUE(copy.complete());
    const Bytes out = stream.toVector();
    if (c.decompress) {
      EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), (Bytes{'R', 'I', 'F', 'F'}));
      EXPECT_EQ(out.size(), kWavHeaderSize + copy.DecodedBytes);
    } else {
      EXPECT_EQ(out, Bytes(wire::kFileDataBytes, 9));
    }
    EXPECT_EQ(copy.fileBytes(), out.size());
  }
}

// The output is counted even though the caller empties the stream after every record, and the
// copy ends with kCopyTooLong once its file would pass the bound.
TEST(RecordingCopyBound, EndsWhenTheFileWouldPassItsBound) {
  struct Case {
    const char* name;
    bool decompress;
    std::uint8_t flags;
    std::uint32_t units;  // announced
    std::uint64_t bound;
    int treated;  // data records taken before the one that passes the bound (-1: never ends)
  };
  const Case cases[] = {
      {"raw, endless by length 0", false, 0x00, 0, 3 * 4096 + 100, 3},
      {"raw, exactly at the bound", false, 0x00, 0, 3 * 4096, 3},
      {"audio, length 0", true, 0x00, 0, 44 + 3 * 3456 + 10, 3},
      {"audio, length 0xFFFFFFFF", true, 0x00, 0xFFFFFFFF, 44 + 3 * 3456 + 10, 3},
      {"screen recording writes nothing", true, 0x20, 0, 100, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingCopy copy;
    copy.maxFileBytes = c.bound;
    FileStream stream(4096);
    std::vector<std::uint8_t> image(40 * 3 * 490);
    const RecordingCopy::ImageTarget target{image.data(), 40 * 3, 40, 490};
    copy.start(c.decompress);
    EXPECT_EQ(copy.maxFileBytes, c.bound);  // a setting: the start keeps it
    ASSERT_EQ(copy.fileHeader(headerRecord(c.flags, c.units).data(), stream), kCopyRecordTreated);
    std::uint64_t written = stream.size();
    stream.truncate(0);
    int state = kCopyRecordTreated;
    int taken = 0;
    for (; taken < 50; ++taken) {
      state = copy.fileData(dataRecord(16u * taken, 0).data(), stream, target);
      written += stream.size();
      stream.truncate(0);
      if (state != kCopyRecordTreated) break;
      EXPECT_EQ(copy.fileBytes(), written);
    }
    if (c.treated < 0) {
      EXPECT_EQ(state, kCopyRecordTreated);
      EXPECT_EQ(copy.fileBytes(), 0u);
    } else {
      EXPECT_EQ(state, kCopyTooLong);
      EXPECT_EQ(taken, c.treated);
      EXPECT_EQ(copy.fileBytes(), written);
      EXPECT_GT(copy.fileBytes(), c.bound);
    }
    EXPECT_LE(stream.capacity(), std::size_t{32} << 10);  // never more than a record's worth
  }
}

// A raw copy knows its file's length from the header: one beyond the bound is refused at once.
// A decoded one does not (its size depends on the samples) and is held to the bound as it goes.
TEST(RecordingCopyBound, AnnouncedLengthOfARawCopy) {
  struct Case {
    bool decompress;
    std::uint32_t units;
    int state;
  };
  const Case cases[] = {{false, 0xFFFFFFFF, kCopyTooLong},
                        {false, 0x01000000, kCopyTooLong},  // 4 GiB: one byte too many
                        {false, 0x00FFFFFF, kCopyRecordTreated},
                        {false, 0, kCopyRecordTreated},
                        {true, 0xFFFFFFFF, kCopyRecordTreated}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.decompress << " " << c.units);
    RecordingCopy copy;
    FileStream stream;
    EXPECT_EQ(copy.maxFileBytes, kMaxCopyFileBytes);
    copy.start(c.decompress);
    EXPECT_EQ(copy.fileHeader(headerRecord(0x00, c.units).data(), stream), c.state);
    EXPECT_LE(stream.size(), kWavHeaderSize);
    EXPECT_EQ(stream.capacity() > 0, c.decompress);  // nothing reserved ahead
  }
}

TEST(WavHeaderLengths, FromTheFileSize) {
  const std::uint64_t max = std::uint64_t{0xFFFFFFFF} + 8;
  const struct {
    std::uint64_t size;
    bool ok;
  } cases[] = {{0, false}, {43, false}, {44, true}, {1000, true}, {max, true}, {max + 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const auto blank = wavHeader(0x40, 5);
    auto header = blank;
    EXPECT_EQ(completeWavHeader(header, c.size), c.ok);
    if (!c.ok) {
      EXPECT_EQ(header, blank);
      continue;
    }
    EXPECT_EQ(wire::readLe32(header.data() + 4), static_cast<std::uint32_t>(c.size - 8));
    EXPECT_EQ(wire::readLe32(header.data() + 40), static_cast<std::uint32_t>(c.size - 44));
    EXPECT_TRUE(std::equal(header.begin() + 8, header.begin() + 40, blank.begin() + 8));
  }
}

}  // namespace
}  // namespace recorder
