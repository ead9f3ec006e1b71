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

std::vector<std::uint8_t> patternFile(std::size_t size) {
  std::vector<std::uint8_t> file(size);
  for (std::size_t i = 0; i < size; ++i) file[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return file;
}

std::vector<BlockSequencer::Block> allBlocks(BlockSequencer& seq) {
  std::vector<BlockSequencer::Block> blocks;
  while (!seq.finished() && blocks.size() < 100000) blocks.push_back(seq.next());
  return blocks;
}

// Software data blocks with their group headers stripped must give the file, 0xFF padded to the
// next 256, and the headers must count on from 0x84 across all groups.
TEST(SoftwareBlocks, DataStreamIsFileThenPaddingForAnySize) {
  for (std::size_t size : {1u, 3u, 4u, 5u, 255u, 256u, 257u, 1000u, 1001u, 33000u}) {
    const auto file = patternFile(size);
    BlockSequencer seq(UploadKind::Software, file, "VOZORE_V09.ZQP");
    const auto blocks = allBlocks(seq);
    const std::size_t dataBlocks = (size + 255) / 256;
    ASSERT_EQ(blocks.size(), 3 + dataBlocks) << size;

    std::vector<std::uint8_t> stream;
    std::uint32_t q = 4;
    for (std::size_t b = 3; b < blocks.size(); ++b) {
      ASSERT_EQ(blocks[b].bytes.size(), 320u) << size;
      for (std::size_t g = 0; g < 64; ++g, ++q) {
        const std::uint8_t* group = &blocks[b].bytes[g * 5];
        ASSERT_EQ(group[0], 0x80 | (q & 0x7F)) << size << " block " << b << " group " << g;
        stream.insert(stream.end(), group + 1, group + 5);
      }
    }
    std::vector<std::uint8_t> expected = file;
    expected.resize(dataBlocks * 256, 0xFF);
    EXPECT_EQ(stream, expected) << size;
    EXPECT_EQ(seq.bytesSent(), dataBlocks * 256) << size;
    EXPECT_EQ(seq.fileSize(), size);
    EXPECT_EQ(seq.sequence(), q);
  }
}

TEST(SoftwareBlocks, ThousandByteFile) {
  const auto file = patternFile(1000);
  BlockSequencer seq(UploadKind::Software, file, "ABCDEFGH10.ZQP");
  EXPECT_EQ(seq.sequence(), 1u);
  EXPECT_FALSE(seq.finished());

  // Name blocks: two filler bytes, then the first ten characters; the file is not read.
  const std::vector<std::vector<std::uint8_t>> names = {
      {0x81, 0, 0, 'A', 'B'}, {0x82, 'C', 'D', 'E', 'F'}, {0x83, 'G', 'H', '1', '0'}};
  for (const auto& expected : names) {
    const auto block = seq.next();
    EXPECT_EQ(block.bytes, expected);
    EXPECT_FALSE(block.bytesSentCaption);
    EXPECT_EQ(seq.bytesSent(), 0u);
  }

  // Data blocks start at Q = 4, 68, 132, 196: only the second is built while 64 < Q < 120.
  const bool captions[] = {false, true, false, false};
  const std::uint64_t sentAfter[] = {256, 512, 768, 1024};
  BlockSequencer::Block last;
  for (int b = 0; b < 4; ++b) {
    ASSERT_FALSE(seq.finished());
    last = seq.next();
    EXPECT_EQ(last.bytesSentCaption, captions[b]) << b;
    EXPECT_EQ(seq.bytesSent(), sentAfter[b]);
  }
  EXPECT_TRUE(seq.finished());

  // R = 232: 58 groups of file bytes, the last a whole word, then 6 filler groups.
  const std::uint8_t* g57 = &last.bytes[57 * 5];
  EXPECT_EQ(g57[0], headerByte(196 + 57));
  EXPECT_EQ(std::vector<std::uint8_t>(g57 + 1, g57 + 5),
            std::vector<std::uint8_t>(file.begin() + 996, file.end()));
  for (int g = 58; g < 64; ++g) {
    const std::uint8_t* group = &last.bytes[g * 5];
    EXPECT_EQ(group[0], headerByte(196 + g));
    EXPECT_EQ(std::vector<std::uint8_t>(group + 1, group + 5),
              (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  }
}

TEST(SoftwareBlocks, ThousandAndOneByteFile) {
  const auto file = patternFile(1001);
  BlockSequencer seq(UploadKind::Software, file, "ABCDEFGH10.ZQP");
  const auto blocks = allBlocks(seq);
  ASSERT_EQ(blocks.size(), 7u);
  const auto& last = blocks.back().bytes;
  // The 59th group carries the single last file byte.
  EXPECT_EQ(std::vector<std::uint8_t>(last.begin() + 58 * 5, last.begin() + 59 * 5),
            (std::vector<std::uint8_t>{headerByte(196 + 58), file[1000], 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(std::vector<std::uint8_t>(last.begin() + 59 * 5 + 1, last.begin() + 60 * 5),
            (std::vector<std::uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(seq.bytesSent(), 1024u);
}

TEST(SoftwareBlocks, ShortNameIsZeroPadded) {
  const auto file = patternFile(10);
  BlockSequencer seq(UploadKind::Software, file, "AB");
  EXPECT_EQ(seq.next().bytes, (std::vector<std::uint8_t>{0x81, 0, 0, 'A', 'B'}));
  EXPECT_EQ(seq.next().bytes, (std::vector<std::uint8_t>{0x82, 0, 0, 0, 0}));
  EXPECT_EQ(seq.next().bytes, (std::vector<std::uint8_t>{0x83, 0, 0, 0, 0}));
}

TEST(Blocks, EmptyFileIsFinishedAtOnce) {
  const std::vector<std::uint8_t> empty;
  for (UploadKind kind : {UploadKind::Software, UploadKind::Lan}) {
    BlockSequencer seq(kind, empty, "VOZORE_V09.ZQP");
    EXPECT_TRUE(seq.finished());
    EXPECT_EQ(seq.bytesSent(), 0u);
    EXPECT_EQ(seq.fileSize(), 0u);
  }
}

TEST(LanBlocks, ThreeHundredByteFile) {
  const auto file = patternFile(300);
  BlockSequencer seq(UploadKind::Lan, file, "LANDRV_V03.BIN");
  const auto blocks = allBlocks(seq);
  ASSERT_EQ(blocks.size(), 2u);  // no name blocks

  std::vector<std::uint8_t> first{0x81};
  first.insert(first.end(), file.begin(), file.begin() + 256);
  EXPECT_EQ(blocks[0].bytes, first);

  std::vector<std::uint8_t> second{0x82};
  second.insert(second.end(), file.begin() + 256, file.end());
  second.insert(second.end(), 212, 0xFF);
  EXPECT_EQ(blocks[1].bytes, second);
  EXPECT_EQ(seq.bytesSent(), 512u);
}

TEST(LanBlocks, HeaderWrapsAndCaptionFromSecondTo119th) {
  const auto file = patternFile(130 * 256);
  BlockSequencer seq(UploadKind::Lan, file, "LANDRV_V03.BIN");
  const auto blocks = allBlocks(seq);
  ASSERT_EQ(blocks.size(), 130u);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::uint32_t q = static_cast<std::uint32_t>(i + 1);
    EXPECT_EQ(blocks[i].bytesSentCaption, q >= 2 && q <= 119) << "Q " << q;
    EXPECT_EQ(blocks[i].bytes.size(), 257u);
    EXPECT_EQ(blocks[i].bytes[1], file[i * 256]) << "Q " << q;
  }
  EXPECT_EQ(blocks[126].bytes[0], 0xFF);  // Q = 127
  EXPECT_EQ(blocks[127].bytes[0], 0x80);  // Q = 128
  EXPECT_EQ(blocks[128].bytes[0], 0x81);
}

TEST(Blocks, BufferOverloadMatchesAllocatingOne) {
  const auto file = patternFile(1001);
  for (UploadKind kind : {UploadKind::Software, UploadKind::Lan}) {
    BlockSequencer a(kind, file, "ABCDEFGH10.ZQP");
    BlockSequencer b(kind, file, "ABCDEFGH10.ZQP");
    std::array<std::uint8_t, 320> buffer{};
    while (!a.finished()) {
      const auto block = a.next();
      const auto written = b.nextInto(buffer);
      ASSERT_EQ(written.length, block.bytes.size());
      EXPECT_EQ(written.bytesSentCaption, block.bytesSentCaption);
      EXPECT_TRUE(std::equal(block.bytes.begin(), block.bytes.end(), buffer.begin()));
    }
    EXPECT_TRUE(b.finished());
  }
}

}  // namespace
}  // namespace firmware
