/*
 * Checks how a 256-byte slot record becomes the texts of a grid row, how slot blocks are parsed
 * and commands built, and how records are kept in a memory stream. The helpers at the top build
 * records that are zero except for one field, so a case depends on that field alone. The stream
 * tests compare whole contents and the position, since storing or reading a slot must disturb
 * neither other bytes nor the caller's place. The last tests cover the conversion of names between
 * UTF-16 and Windows-1252.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "link/Wire.h"
#include "recorder/FileStream.h"
#include "recorder/RecorderRecord.h"
#include "slots/SlotBlock.h"
#include "slots/SlotRecordText.h"

namespace memslots {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Record = std::array<std::uint8_t, 256>;

const NumberFormat kPointComma{u'.', u','};  // 1.234,5
const NumberFormat kCommaPoint{u',', u'.'};  // 1,234.5

// The frequency is a signed 32-bit little-endian value at offset 156, counted in tenths of the
// unit shown.
Record withFrequency(std::int32_t v) {
  Record r{};
  wire::writeLe32(r.data() + 156, static_cast<std::uint32_t>(v));
  return r;
}
Record withUnsigned(std::uint16_t v) {
  Record r{};
  wire::writeLe16(r.data() + 204, v);
  return r;
}
// The cast keeps the bit pattern: -250 is stored as 0xFF06, low byte first.
Record withSigned(std::int16_t v) {
  Record r{};
  wire::writeLe16(r.data() + 202, static_cast<std::uint16_t>(v));
  return r;
}
Record withByte(std::size_t offset, std::uint8_t v) {
  Record r{};
  r[offset] = v;
  return r;
}
// The name field is bytes 18 to 34. Byte 35 lies just behind it and is set last, so that a reader
// taking one character too many is caught.
Record withName(const Bytes& name, std::uint8_t byte35 = 0) {
  Record r{};
  std::memcpy(r.data() + 18, name.data(), name.size());
  r[35] = byte35;
  return r;
}
// Leaves out the terminating zero and stops at the first one, so names with a zero inside are
// given as Bytes instead.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// ---- Grid texts -------------------------------------------------------------------------------

TEST(SlotRowTexts, NumbersUnderBothSeparatorConventions) {
  struct Case {
    const char* what;
    Record record;
    int column;
    std::u16string pointComma;
    std::u16string commaPoint;
  };
  const Case cases[] = {
      {"freq 11 chars", withFrequency(70500000), 2, u"07.050.000,0", u"07,050,000.0"},
      {"freq 9 chars", withFrequency(7050000), 2, u"00.705.000,0", u"00.705,000.0"},
      {"freq zero", withFrequency(0), 2, u"00.000.000,0", u"00.000.000.0"},
      {"freq 13 chars", withFrequency(1420000000), 2, u"142.000.000,0", u"142,000,000.0"},
      {"freq 7 chars", withFrequency(12345), 2, u"00.001.234,5", u"00.001,234.5"},
      {"freq tenths only", withFrequency(5), 2, u"00.000.000,5", u"00.000.000.5"},
      {"freq -50", withFrequency(-50), 2, u"00.000.0-5,0", u"00.000.0-5.0"},
      {"freq -1", withFrequency(-1), 2, u"00.000.0-0,1", u"00.000.0-0.1"},
      {"freq 10 chars", withFrequency(-7050000), 2, u"00-705.000,0", u"00-705,000.0"},
      {"freq s32 max", withFrequency(INT32_MAX), 2, u"214.748.364,7", u"214,748,364.7"},
      {"freq s32 min", withFrequency(INT32_MIN), 2, u"-214.748.364,8", u"-214,748,364.8"},
      {"unsigned 65535", withUnsigned(65535), 4, u"65.535", u"65,535"},
      {"unsigned 999", withUnsigned(999), 4, u"999", u"999"},
      {"unsigned 1000", withUnsigned(1000), 4, u"1.000", u"1,000"},
      {"unsigned 0", withUnsigned(0), 4, u"0", u"0"},
      {"signed +250", withSigned(250), 5, u" +250", u" +250"},
      {"signed 0", withSigned(0), 5, u"  0", u"  0"},
      {"signed -250", withSigned(-250), 5, u"  -250", u"  -250"},
      {"signed max", withSigned(32767), 5, u" +32.767", u" +32,767"},
      {"signed min", withSigned(-32768), 5, u"  -32.768", u"  -32,768"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(slotRowTexts(c.record.data(), kPointComma)[c.column], c.pointComma) << c.what;
    EXPECT_EQ(slotRowTexts(c.record.data(), kCommaPoint)[c.column], c.commaPoint) << c.what;
  }

  // The locale's own minus sign, also where the fill counts the frequency's length.
  const NumberFormat unicodeMinus{u'.', u',', u"\u2212"};
  // U+2212 is one UTF-16 unit, so four characters are covered just as with the ASCII minus.
  EXPECT_EQ(slotRowTexts(withFrequency(-50).data(), unicodeMinus)[kColFrequency],
            u"00.000.0\u22125,0");
  // Negative values and zero follow two blanks; for positive ones the plus sign takes the place of
  // the second.
  EXPECT_EQ(slotRowTexts(withSigned(-1000).data(), unicodeMinus)[kColSignedValue],
            u"  \u22121.000");
}

TEST(SlotRowTexts, CodesSwitchesDigitAndName) {
  struct Case {
    const char* what;
    Record record;
    int column;
    std::optional<std::u16string> expected;  // nullopt: the cell keeps its text
  };
  // Two-way fields count any byte but zero as set, which is why 0x80 reads like 1. The digit is
  // the low four bits of byte 1 in decimal: 0xC7 gives 7, 0x0F gives 15. Choice B comes from byte
  // 45 and choice A from byte 46. A name ends at its first zero or after 17 bytes, and keeps
  // trailing blanks.
  const Case cases[] = {
      {"mode 0", withByte(51, 0), kColMode, u"Auto"},
      {"mode 4", withByte(51, 4), kColMode, u"SSB"},
      {"mode 5", withByte(51, 5), kColMode, u"CW"},
      {"mode 6", withByte(51, 6), kColMode, std::nullopt},
      {"mode 255", withByte(51, 255), kColMode, std::nullopt},
      {"choice A 1", withByte(46, 1), kColChoiceA, u"1,8M"},
      {"choice A 7", withByte(46, 7), kColChoiceA, u"AUS"},
      {"choice A 8", withByte(46, 8), kColChoiceA, std::nullopt},
      {"choice B 1", withByte(45, 1), kColChoiceB, u"170k"},
      {"choice B 6", withByte(45, 6), kColChoiceB, u"54M"},
      {"choice B 8", withByte(45, 8), kColChoiceB, std::nullopt},
      {"kHz 0", withByte(49, 0), kColKHz, u"75 kHz"},
      {"kHz 1", withByte(49, 1), kColKHz, u" 1 kHz"},
      {"kHz 0x80", withByte(49, 0x80), kColKHz, u" 1 kHz"},
      {"Ohm 0", withByte(47, 0), kColOhm, u"50 Ohm"},
      {"Ohm 0x80", withByte(47, 0x80), kColOhm, u" 0 Ohm"},
      {"dB 0", withByte(48, 0), kColDb, u" 0 dB"},
      {"dB 1", withByte(48, 1), kColDb, u"20 dB"},
      {"digit 0xC7", withByte(1, 0xC7), kColDigit, u"7"},
      {"digit 0x0F", withByte(1, 0x0F), kColDigit, u"15"},
      {"digit 0xF0", withByte(1, 0xF0), kColDigit, u"0"},
      {"name of 17, byte 35 set", withName(text("ABCDEFGHIJKLMNOPQ"), 'Z'), kColName,
       u"ABCDEFGHIJKLMNOPQ"},
      {"name empty", withName(Bytes{0, 'A', 'B'}), kColName, u""},
      {"name ends at zero", withName(Bytes{'A', 'B', 0, 'C'}), kColName, u"AB"},
      {"name trailing blanks", withName(text("ABC              ")), kColName, u"ABC              "},
      {"name Windows-1252", withName(Bytes{0x80, 0x81, 0x8A, 0x9F, 0xE4, 0xFF}), kColName,
       u"\u20AC\u0081\u0160\u0178\u00E4\u00FF"},
  };
  for (const Case& c : cases) {
    const SlotRow row = slotRowTexts(c.record.data(), kPointComma);
    EXPECT_EQ(row[c.column], c.expected) << c.what;
    // Column 0 gets no text from the record.
    EXPECT_FALSE(row[0].has_value()) << c.what;
    // A code outside its table leaves only its own cell alone.
    for (int column = 1; column < kSlotColumns; ++column) {
      if (column == c.column) continue;
      EXPECT_TRUE(row[column].has_value()) << c.what << " " << column;
    }
  }
}

TEST(SlotRowTexts, ReadsOnlyItsFields) {
  // Bytes that belong to the device must not show anywhere: offset slips show up here.
  Record fields{};
  fields[1] = 0xC3;
  std::memcpy(fields.data() + 18, "SLOT 12345678901 ", 17);
  fields[45] = 2;
  fields[46] = 3;
  fields[47] = 1;
  fields[51] = 3;
  wire::writeLe32(fields.data() + 156, 1234567);
  wire::writeLe16(fields.data() + 202, 0x8001);
  wire::writeLe16(fields.data() + 204, 4321);
  Record noisy = fields;
  // Half-open ranges: {2, 18} means bytes 2 to 17. Together they are the bytes no column shows.
  // Bytes 48 and 49 are fields left at zero, and so are not listed.
  const std::array<std::pair<std::size_t, std::size_t>, 7> foreign = {
      {{0, 1}, {2, 18}, {35, 45}, {50, 51}, {52, 156}, {160, 202}, {206, 256}}};
  for (auto [from, to] : foreign)
    for (std::size_t i = from; i < to; ++i) noisy[i] = 0xA5;

  const SlotRow row = slotRowTexts(noisy.data(), kPointComma);
  // Proves that the noise changes nothing; the literal row below also catches a field read wrongly
  // in both records.
  EXPECT_EQ(row, slotRowTexts(fields.data(), kPointComma));
  const SlotRow expected = {std::nullopt,    u"SLOT 12345678901 ",
                            u"00.123.456,7", u"USB",
                            u"4.321",        u"  -32.767",
                            u"75 kHz",       u" 0 Ohm",
                            u" 0 dB",        u"7,0M",
                            u"2,0M",         u"3"};
  EXPECT_EQ(row, expected);
}

// ---- Slot blocks ------------------------------------------------------------------------------

// A payload in a heap buffer of exactly its size, so that a read past it is caught under ASan.
struct Payload {
  explicit Payload(std::size_t n) : size(n), bytes(std::make_unique<std::uint8_t[]>(n)) {
    for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  // Kept beside the buffer because an array held by unique_ptr does not know its length. With size
  // 0 the pointer is still valid, but no byte may be read.
  std::size_t size;
  std::unique_ptr<std::uint8_t[]> bytes;
};

TEST(SlotBlock, CompleteOnlyWithAllItsBytes) {
  // A block needs 8 header bytes and 256 record bytes, 264 in all. 263 and 265 lie on either side
  // of that limit, and 256 would hold a record without its header. Longer payloads are accepted.
  for (std::size_t size : {0, 4, 8, 256, 263, 264, 265, 8200}) {
    Payload payload(size);
    // The slot number takes bytes 4 to 7, so shorter buffers have no room for it.
    if (size >= 8) wire::writeLe32(payload.bytes.get() + 4, 42);
    const SlotBlock block = parseSlotBlock(payload.bytes.get(), payload.size);
    EXPECT_EQ(block.complete, size >= 264) << size;
    if (block.complete) {
      EXPECT_EQ(block.slot, 42u) << size;
      // The record is not copied but points into the payload, so the payload must outlive the
      // block.
      EXPECT_EQ(block.record, payload.bytes.get() + 8) << size;
    } else {
      EXPECT_EQ(block.record, nullptr) << size;
    }
  }
}

TEST(SlotBlock, AtTheEndOfItsPayload) {
  // Another record before it; the block's last record byte is the buffer's last byte.
  Payload payload(4 + 264);
  std::uint8_t* block = payload.bytes.get() + 4;
  block[0] = wire::kRecSlotBlock;
  wire::writeLe32(block + 4, 63);
  const SlotBlock b = parseSlotBlock(block, 264);
  ASSERT_TRUE(b.complete);
  EXPECT_EQ(b.slot, 63u);
  // Record byte 255 is byte 263 of the block and, after the four bytes in front, byte 267 of a
  // buffer of 268.
  EXPECT_EQ(b.record[255], payload.bytes[4 + 263]);
  // One byte further on only 263 are left, so this must be refused without reading past the end.
  EXPECT_FALSE(parseSlotBlock(block + 1, 263).complete);
}

TEST(SlotBlock, SlotNumberIsTheWholeWord) {
  struct Case {
    std::uint32_t slot;
    bool valid;
  };
  // 0x101 and 0x01000001 both have 1 as their lowest byte; a parser that read less than the whole
  // word would take them for slot 1.
  for (const Case c : {Case{0, false}, Case{1, true}, Case{63, true}, Case{64, false},
                       Case{0x101, false}, Case{0x01000001, false}, Case{0xFFFFFFFF, false}}) {
    Payload payload(264);
    wire::writeLe32(payload.bytes.get() + 4, c.slot);
    const SlotBlock block = parseSlotBlock(payload.bytes.get(), payload.size);
    // An impossible number does not make the block incomplete. Callers have to ask
    // slotNumberValid() as well before using the slot.
    ASSERT_TRUE(block.complete);
    EXPECT_EQ(block.slot, c.slot);
    EXPECT_EQ(slotNumberValid(block.slot), c.valid) << c.slot;
  }
  EXPECT_FALSE(slotNumberValid(-1));
}

// ---- Commands ---------------------------------------------------------------------------------

TEST(SlotCommands, ByteByByte) {
  // The command byte, the slot and three zeros.
  EXPECT_EQ(slotReadRequest(5), (std::array<std::uint8_t, 5>{16, 5, 0, 0, 0}));
  EXPECT_EQ(slotReadRequest(63), (std::array<std::uint8_t, 5>{16, 63, 0, 0, 0}));

  Record record;
  for (std::size_t i = 0; i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(0xFF - i);
  const auto write = slotWriteCommand(63, record.data());
  // 4 + 256 bytes. The size is asserted first because the checks below index into the command.
  ASSERT_EQ(write.size(), 260u);
  EXPECT_EQ(write[0], 17);
  EXPECT_EQ(write[1], 63);
  EXPECT_EQ(write[2], 0);
  EXPECT_EQ(write[3], 0);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), write.begin() + 4));

  // A clear is a write of 256 zeros with the same command byte 17, so everything behind the slot
  // number is zero.
  const auto clear = slotClearCommand(1);
  ASSERT_EQ(clear.size(), 260u);
  EXPECT_EQ(clear[0], 17);
  EXPECT_EQ(clear[1], 1);
  EXPECT_TRUE(std::all_of(clear.begin() + 2, clear.end(), [](std::uint8_t b) { return b == 0; }));
}

// ---- Slot table in the memory stream ----------------------------------------------------------

Bytes filled(std::size_t n, std::uint8_t first) {
  Bytes b(n);
  // 13 is odd, so the values repeat only after 256 bytes and data shifted by less than that is
  // noticed. The start value sets different contents apart.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i * 13);
  return b;
}

// A function of its own returning void, as ASSERT_TRUE requires. It leaves the stream position
// behind the written bytes.
void writeAll(recorder::FileStream& s, const Bytes& b) { ASSERT_TRUE(s.write(b.data(), b.size())); }

TEST(SlotTable, SizingGrowsWithZerosAndCutsALongerStream) {
  recorder::FileStream s(1000);  // chunks of 1024: the table spans sixteen of them
  const Bytes head = filled(1500, 1);
  writeAll(s, head);
  // A place other than start or end, to show that sizing puts the position back.
  s.seek(700);
  ASSERT_TRUE(sizeSlotTable(s));
  EXPECT_EQ(s.size(), 16128u);
  EXPECT_EQ(s.position(), 700u);
  Bytes expected = head;
  expected.resize(16128, 0);
  EXPECT_EQ(s.toVector(), expected);

  const Bytes longer = filled(20000, 9);
  recorder::FileStream l(1000);
  writeAll(l, longer);
  ASSERT_TRUE(sizeSlotTable(l));
  // Bytes beyond 63 * 256 = 16128 are dropped and those before stay as they were.
  EXPECT_EQ(l.toVector(), Bytes(longer.begin(), longer.begin() + 16128));

  recorder::FileStream limited;
  // One byte less than the table needs: sizing must fail and leave the stream empty, not partly
  // grown.
  limited.setLimit(16127);
  EXPECT_FALSE(sizeSlotTable(limited));
  EXPECT_EQ(limited.size(), 0u);
}

TEST(SlotTable, StoreWritesOnlyTheSlotsPlace) {
  const Record record = [] {
    Record r;
    // The exclusive or maps each of the 256 indices to a different value, so any misplaced byte
    // shows.
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    return r;
  }();

  recorder::FileStream empty(100);  // chunks of 128: slot 3 spans three of them
  ASSERT_TRUE(storeSlot(empty, 3, record.data()));
  // Slots 1 and 2 in front of the stored one are filled with zeros. The stream ends with slot 3 at
  // 768 bytes; storing does not extend it to the full table.
  Bytes expected(512, 0);
  expected.insert(expected.end(), record.begin(), record.end());
  EXPECT_EQ(empty.toVector(), expected);
  EXPECT_EQ(empty.position(), 0u);

  // A memory file longer than the table stays whole.
  recorder::FileStream big(1000);
  const Bytes file = filled(20000, 7);
  writeAll(big, file);
  // The last slot, at 62 * 256 = 15872, and the first, so that both ends of the table are checked
  // against overrunning.
  ASSERT_TRUE(storeSlot(big, 63, record.data()));
  ASSERT_TRUE(storeSlot(big, 1, record.data()));
  expected = file;
  std::copy(record.begin(), record.end(), expected.begin() + 15872);
  std::copy(record.begin(), record.end(), expected.begin());
  EXPECT_EQ(big.toVector(), expected);
  EXPECT_EQ(big.position(), 20000u);

  // 256 + 3 has 3 as its low byte: a slot number cut to eight bits would overwrite slot 3.
  for (int slot : {0, 64, -1, 256 + 3}) {
    EXPECT_FALSE(storeSlot(big, slot, record.data())) << slot;
    EXPECT_EQ(big.toVector(), expected) << slot;
  }

  recorder::FileStream limited;
  // Slot 5 ends at 5 * 256 = 1280, one byte beyond the limit. The failed store must not leave even
  // the zeros of the slots before it.
  limited.setLimit(1279);
  EXPECT_FALSE(storeSlot(limited, 5, record.data()));
  EXPECT_EQ(limited.size(), 0u);
}

TEST(SlotTable, ReadFillsWhatTheStreamLacksWithZeros) {
  recorder::FileStream s(100);
  // Slot 1 is complete and slot 2 has only its first 44 bytes.
  const Bytes content = filled(300, 3);
  writeAll(s, content);
  s.seek(17);
  Record out;

  // A value unlike the expected zeros, so that bytes readSlot leaves untouched are noticed.
  out.fill(0xEE);
  readSlot(s, 1, out.data());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), content.begin()));

  out.fill(0xEE);
  readSlot(s, 2, out.data());  // 44 bytes held, the rest missing
  EXPECT_TRUE(std::equal(out.begin(), out.begin() + 44, content.begin() + 256));
  EXPECT_TRUE(std::all_of(out.begin() + 44, out.end(), [](std::uint8_t b) { return b == 0; }));

  // Slots 3 and 63 lie beyond the end of the stream, 0 and 64 outside the table. Both kinds give a
  // record of zeros, so the result does not tell a missing slot from an empty one.
  for (int slot : {3, 63, 0, 64}) {
    out.fill(0xEE);
    readSlot(s, slot, out.data());
    EXPECT_EQ(out, Record{}) << slot;
  }
  EXPECT_EQ(s.position(), 17u);

  // What storeSlot writes, readSlot gives back, across chunk boundaries.
  const Bytes one = filled(256, 200);
  // Slot 40 starts at 39 * 256 = 9984, so the store first has to extend the stream of 300 bytes
  // with zeros.
  ASSERT_TRUE(storeSlot(s, 40, one.data()));
  readSlot(s, 40, out.data());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), one.begin()));
}

TEST(SlotTable, ByteCountText) {
  EXPECT_EQ(slotBytesText(1), "256");
  EXPECT_EQ(slotBytesText(2), "512");
  EXPECT_EQ(slotBytesText(62), "15872");
  // Only the full count of 63 slots gets the OK; 62 above is the last without it.
  EXPECT_EQ(slotBytesText(63), "16128  OK!");
}

// ---- Names the program writes: UTF-16 to Windows-1252 ------------------------------------------

TEST(SlotNames, EveryCharacterTheCodePageHoldsBecomesItsByteAndOthersOneQuestionMark) {
  const struct {
    const char* what;
    std::u16string text;
    std::string bytes;
  } cases[] = {
      {"ASCII", u"Slot 7", "Slot 7"},
      {"Latin-1 range", u"\u00dc\u00e9\u00ff\u00a0", "\xdc\xe9\xff\xa0"},
      {"euro, first of the 0x80 row", u"\u20ac", "\x80"},
      {"Y with diaeresis, last of the 0x80 row", u"\u0178", "\x9f"},
      {"OE ligature", u"\u0152\u0153", "\x8c\x9c"},
      {"unassigned byte kept as its C1 control", u"\u0081\u009d", "\x81\x9d"},
      {"CJK", u"A\u65e5\u672c", "A??"},
      {"minus sign U+2212",
       u"\u2212"
       "5",
       "?5"},
      {"surrogate pair is one character", u"a\U0001F600b", "a?b"},
      {"lone high surrogate keeps the next letter", std::u16string(u"x") + char16_t{0xD83D} + u"y",
       "x?y"},
      {"high surrogate at the end", std::u16string(u"x") + char16_t{0xD83D}, "x?"},
      {"empty", u"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(recorder::utf16ToWindows1252(c.text), c.bytes) << c.what;
}

TEST(SlotNames, EveryByteComesBackFromItsCharacter) {
  // Starts at 1 because a zero byte ends a name, as the grid cases show.
  for (int b = 1; b < 256; ++b) {
    const auto byte = static_cast<std::uint8_t>(b);
    // Every byte, including those Windows-1252 leaves unassigned, must give exactly one UTF-16
    // unit, and converting that unit back must give the same byte. Names read from a record can
    // thus be written back unchanged.
    const std::u16string text = recorder::windows1252ToUtf16(&byte, 1);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(recorder::utf16ToWindows1252(text), std::string(1, static_cast<char>(byte)))
        << "byte " << b;
  }
}

}  // namespace
}  // namespace memslots
