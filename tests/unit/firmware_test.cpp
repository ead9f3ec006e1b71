#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "firmware/BlockBuilder.h"
#include "firmware/FirmwareVersion.h"

namespace firmware {
namespace {

const std::string kOlder =
    "File contains older firmware than installed, do you really want to install the old version "
    "(could drive the Vozore unaccessible)?";
const std::string kVx09 =
    "File contains old firmware not compatible with newer LAN driver, please install firmware "
    "Vx09 or higher! Continue?";
const std::string kV03 =
    "Firmware is not compatible with old LAN driver, please install LAN driver V03 or higher "
    "first! Continue?";

// ---- Version numbers and extensions -----------------------------------------------------------

struct VersionCase {
  char tens, units;
  std::optional<int> expected;
};

TEST(VersionNumber, TensCountsOnlyWhenExactlyOne) {
  const std::vector<VersionCase> cases = {
      {'1', '0', 10},
      {'2', '0', 0},
      {'0', '8', 8},
      {'0', '9', 9},
      {'1', '9', 19},
      {' ', '5', 5},
      {'A', '3', 3},
      {'1', 'x', std::nullopt},
      {'0', 'A', std::nullopt},
      {'1', '/', std::nullopt},
      {'1', ':', std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(versionNumber(c.tens, c.units), c.expected) << c.tens << c.units;
  }
}

TEST(Extensions, ExactCaseOnly) {
  EXPECT_TRUE(isSoftwareExtension(".ZQP"));
  EXPECT_TRUE(isSoftwareExtension(".zqp"));
  for (const char* ext : {".Zqp", ".zQP", "ZQP", ".ZQP ", "", ".BIN"}) {
    EXPECT_FALSE(isSoftwareExtension(ext)) << ext;
  }
  EXPECT_TRUE(isLanExtension(".BIN"));
  EXPECT_TRUE(isLanExtension(".bin"));
  for (const char* ext : {".Bin", ".bIN", "BIN", "", ".ZQP"}) {
    EXPECT_FALSE(isLanExtension(ext)) << ext;
  }
}

// ---- Start checks -----------------------------------------------------------------------------

// A name whose 9th and 10th characters are the version, as the Start button reads it.
std::string fileName(const char* version) { return std::string("VOZORE_V") + version + ".ZQP"; }

// An identification text as the device's answer formats it: "LAN V0<lan>; ZAQ0010 V1<tens><units>".
std::string ident(char lanDigit, const char* version) {
  return std::string("LAN V0") + lanDigit + "; ZAQ0010 V1" + version;
}

struct CheckCase {
  const char* fileVersion;
  char lanDigit;
  const char* deviceVersion;
  std::vector<std::string> questions;
};

TEST(CheckSoftwareFile, QuestionsByVersionAndLanDriver) {
  const std::vector<CheckCase> cases = {
      {"09", '3', "09", {}},               // equal versions, new LAN driver, new firmware
      {"08", '3', "08", {kVx09}},          // old firmware on a new LAN driver
      {"08", '2', "08", {}},               // old firmware on an old LAN driver
      {"09", '2', "09", {kV03}},           // new firmware on an old LAN driver
      {"10", '3', "09", {}},               // newer file
      {"10", '3', "11", {kOlder}},         // older file
      {"08", '3', "10", {kOlder, kVx09}},  // the "older" question comes first
      {"09", '2', "10", {kOlder, kV03}},
      {"20", '3', "00", {kVx09}},  // tens '2' adds nothing: version 0
      {"19", 'A', "19", {}},       // hex LAN digit compares by character code
      {"08", 'A', "08", {kVx09}},
      {"09", '0', "09", {kV03}},
  };
  for (const auto& c : cases) {
    const SoftwareCheck check =
        checkSoftwareFile(fileName(c.fileVersion), ident(c.lanDigit, c.deviceVersion));
    EXPECT_EQ(check.error, "") << c.fileVersion << " " << c.lanDigit << " " << c.deviceVersion;
    EXPECT_EQ(check.questions, c.questions)
        << c.fileVersion << " " << c.lanDigit << " " << c.deviceVersion;
  }
}

TEST(CheckSoftwareFile, IdentificationAsTheDeviceSendsIt) {
  // LAN driver 3, model 16, software 265 (0x109): device version 9.
  const std::string text = "LAN V03; ZAQ0010 V109";
  EXPECT_TRUE(checkSoftwareFile("VOZORE_V09.ZQP", text).questions.empty());
  EXPECT_EQ(checkSoftwareFile("VOZORE_V08.ZQP", text).questions,
            (std::vector<std::string>{kOlder, kVx09}));
}

TEST(CheckSoftwareFile, ErrorsStopBeforeAnyQuestion) {
  struct ErrorCase {
    std::string name, ident, mentions;
  };
  const std::vector<ErrorCase> cases = {
      {"V_09.ZQP", ident('3', "09"), "file name"},        // 8 characters
      {"VOZORE_V0", ident('3', "09"), "file name"},       // 9 characters
      {"VOZORE_V0x.ZQP", ident('3', "09"), "file name"},  // units not a digit
      {fileName("08"), "", "Synchronize"},
      {fileName("08"), ident('3', "09").substr(0, 20), "Synchronize"},
      {fileName("08"), ident('3', "0A"), "device"},  // hex software digit
  };
  for (const auto& c : cases) {
    const SoftwareCheck check = checkSoftwareFile(c.name, c.ident);
    EXPECT_NE(check.error.find(c.mentions), std::string::npos) << c.name << " / " << c.ident;
    EXPECT_TRUE(check.questions.empty()) << c.name << " / " << c.ident;
  }
  // Exactly 10 characters and exactly 21 are enough.
  EXPECT_EQ(checkSoftwareFile("VOZORE_V08", ident('2', "08")).error, "");
}

// ---- Announcement and header bytes ------------------------------------------------------------

TEST(Announcement, KindThenSizeLittleEndian) {
  EXPECT_EQ(announcement(UploadKind::Software, 1000),
            (std::array<std::uint8_t, 5>{12, 0xE8, 0x03, 0x00, 0x00}));
  EXPECT_EQ(announcement(UploadKind::Lan, 0x12345678),
            (std::array<std::uint8_t, 5>{9, 0x78, 0x56, 0x34, 0x12}));
  EXPECT_EQ(announcement(UploadKind::Software, 0), (std::array<std::uint8_t, 5>{12, 0, 0, 0, 0}));
}

TEST(HeaderByte, WrapsAfter127) {
  EXPECT_EQ(headerByte(1), 0x81);
  EXPECT_EQ(headerByte(127), 0xFF);
  EXPECT_EQ(headerByte(128), 0x80);
  EXPECT_EQ(headerByte(129), 0x81);
  EXPECT_EQ(headerByte(256), 0x80);
}

// ---- Blocks -----------------------------------------------------------------------------------

using Bytes = std::vector<std::uint8_t>;

Bytes patternFile(std::size_t size) {
  Bytes file(size);
  for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return file;
}

struct ExpectedBlock {
  Bytes bytes;
  bool caption;             // "Bytes sent:" is shown while this block is built
  std::uint64_t sentAfter;  // B once it is built
};

// The blocks of an upload built from the layout alone, not from the sequencer's arithmetic: the
// file is padded with 0xFF to whole 256-byte blocks and cut into groups of a header and 4 bytes
// (software, after three name blocks) or into LAN blocks of a header and 256 bytes. One counter Q
// numbers every name block, group and LAN block from 1. An empty file has no blocks at all.
std::vector<ExpectedBlock> expectedBlocks(UploadKind kind, const Bytes& file,
                                          const std::string& name) {
  const std::size_t dataBlocks = (file.size() + 255) / 256;
  if (dataBlocks == 0) return {};
  Bytes padded = file;
  padded.resize(dataBlocks * 256, 0xFF);
  std::uint32_t q = 1;
  auto header = [&q] { return static_cast<std::uint8_t>(0x80 | (q++ % 128)); };
  std::vector<ExpectedBlock> blocks;
  if (kind == UploadKind::Software) {
    Bytes field(12, 0);  // two filler bytes, then the name's first ten characters
    for (std::size_t i = 0; i < name.size() && i < 10; ++i) {
      field[2 + i] = static_cast<std::uint8_t>(name[i]);
    }
    for (std::size_t n = 0; n < 3; ++n) {
      Bytes block{header()};
      block.insert(block.end(), field.begin() + n * 4, field.begin() + n * 4 + 4);
      blocks.push_back({block, false, 0});
    }
  }
  for (std::size_t b = 0; b < dataBlocks; ++b) {
    const bool caption = kind == UploadKind::Software ? q > 64 && q < 120 : q > 1 && q < 120;
    Bytes block;
    const std::size_t step = kind == UploadKind::Software ? 4 : 256;
    for (std::size_t at = b * 256; at < (b + 1) * 256; at += step) {
      block.push_back(header());
      block.insert(block.end(), padded.begin() + at, padded.begin() + at + step);
    }
    blocks.push_back({block, caption, (b + 1) * 256});
  }
  return blocks;
}

// Bytes written out by hand, so that expectedBlocks() cannot share a misreading with the builder.
struct Spot {
  std::size_t block, offset;
  Bytes bytes;
};

struct BlockCase {
  const char* what;
  UploadKind kind;
  std::size_t size;
  std::string name;
  std::vector<Spot> spots;
};

TEST(Blocks, EveryBlockFollowsTheLayoutThroughBothBuilders) {
  const auto file1000 = patternFile(1000);
  const auto file1001 = patternFile(1001);
  const auto file300 = patternFile(300);
  const std::vector<BlockCase> cases = {
      {"empty software file: not even name blocks", UploadKind::Software, 0, "VOZORE_V09.ZQP", {}},
      {"empty LAN file", UploadKind::Lan, 0, "LANDRV_V03.BIN", {}},
      {"1 byte", UploadKind::Software, 1, "VOZORE_V09.ZQP", {}},
      {"3 bytes", UploadKind::Software, 3, "VOZORE_V09.ZQP", {}},
      {"4 bytes", UploadKind::Software, 4, "VOZORE_V09.ZQP", {}},
      {"5 bytes", UploadKind::Software, 5, "VOZORE_V09.ZQP", {}},
      {"255 bytes", UploadKind::Software, 255, "VOZORE_V09.ZQP", {}},
      {"256 bytes", UploadKind::Software, 256, "VOZORE_V09.ZQP", {}},
      {"257 bytes", UploadKind::Software, 257, "VOZORE_V09.ZQP", {}},
      // Data blocks start at Q = 4, 68, 132, 196. The last holds 232 bytes: 58 whole groups,
      // then 6 filler groups.
      {"1000 bytes",
       UploadKind::Software,
       1000,
       "ABCDEFGH10.ZQP",
       {{0, 0, {0x81, 0, 0, 'A', 'B'}},
        {1, 0, {0x82, 'C', 'D', 'E', 'F'}},
        {2, 0, {0x83, 'G', 'H', '1', '0'}},
        {3, 0, {0x84, file1000[0], file1000[1], file1000[2], file1000[3]}},
        {6, 57 * 5, {0xFD, file1000[996], file1000[997], file1000[998], file1000[999], 0xFE}},
        {6, 63 * 5, {0x83, 0xFF, 0xFF, 0xFF, 0xFF}}}},
      // The 59th group of the last block carries the single last byte.
      {"1001 bytes",
       UploadKind::Software,
       1001,
       "ABCDEFGH10.ZQP",
       {{6, 58 * 5, {0xFE, file1001[1000], 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}}},
      {"short name is zero padded",
       UploadKind::Software,
       10,
       "AB",
       {{0, 0, {0x81, 0, 0, 'A', 'B'}}, {1, 0, {0x82, 0, 0, 0, 0}}, {2, 0, {0x83, 0, 0, 0, 0}}}},
      {"headers wrap many times", UploadKind::Software, 33000, "VOZORE_V09.ZQP", {}},
      {"LAN 1 byte", UploadKind::Lan, 1, "LANDRV_V03.BIN", {}},
      {"LAN 256 bytes", UploadKind::Lan, 256, "LANDRV_V03.BIN", {}},
      {"LAN 300 bytes: no name blocks, 44 bytes then 212 of padding",
       UploadKind::Lan,
       300,
       "LANDRV_V03.BIN",
       {{0, 0, {0x81, file300[0]}},
        {1, 0, {0x82, file300[256]}},
        {1, 44, {file300[299], 0xFF}},
        {1, 256, {0xFF}}}},
      {"LAN headers wrap at Q = 128",
       UploadKind::Lan,
       130 * 256,
       "LANDRV_V03.BIN",
       {{126, 0, {0xFF}}, {127, 0, {0x80}}, {128, 0, {0x81}}}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes file = patternFile(c.size);
    const auto expected = expectedBlocks(c.kind, file, c.name);
    for (const Spot& spot : c.spots) {
      ASSERT_LT(spot.block, expected.size());
      ASSERT_LE(spot.offset + spot.bytes.size(), expected[spot.block].bytes.size());
      EXPECT_EQ(Bytes(expected[spot.block].bytes.begin() + spot.offset,
                      expected[spot.block].bytes.begin() + spot.offset + spot.bytes.size()),
                spot.bytes)
          << "block " << spot.block << " offset " << spot.offset;
    }

    // The allocating builder and the one that writes into a buffer, each on its own sequencer.
    BlockSequencer allocating(c.kind, file, c.name);
    BlockSequencer intoBuffer(c.kind, file, c.name);
    EXPECT_EQ(allocating.fileSize(), c.size);
    for (std::size_t b = 0; b < expected.size(); ++b) {
      SCOPED_TRACE(testing::Message() << "block " << b);
      ASSERT_FALSE(allocating.finished());
      ASSERT_FALSE(intoBuffer.finished());
      const auto block = allocating.next();
      EXPECT_EQ(block.bytes, expected[b].bytes);
      EXPECT_EQ(block.bytesSentCaption, expected[b].caption);
      EXPECT_EQ(allocating.bytesSent(), expected[b].sentAfter);

      std::array<std::uint8_t, 320> buffer;
      buffer.fill(0x5A);  // nothing left over from an earlier block can pass for a written byte
      const auto written = intoBuffer.nextInto(buffer);
      EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + std::min(written.length, buffer.size())),
                expected[b].bytes);
      EXPECT_EQ(written.bytesSentCaption, expected[b].caption);
      EXPECT_EQ(intoBuffer.bytesSent(), expected[b].sentAfter);
    }
    EXPECT_TRUE(allocating.finished());
    EXPECT_TRUE(intoBuffer.finished());
    // Q has counted every name block, group and LAN block.
    const std::size_t dataBlocks = (c.size + 255) / 256;
    const std::size_t counted =
        c.kind == UploadKind::Software ? (c.size ? 3 + 64 * dataBlocks : 0) : dataBlocks;
    EXPECT_EQ(allocating.sequence(), 1 + counted);
  }
}

}  // namespace
}  // namespace firmware
