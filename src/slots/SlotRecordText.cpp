/*
 * Turns one raw slot record into display strings for the grid. slotRowTexts reads each field at
 * its fixed offset and looks the byte up in a text table, picks one of two fixed texts, or formats
 * a number with the caller's separators. The numeric cells all end in groupedDigits, which handles
 * magnitudes only; its callers add the sign, the fill and the decimal digit. Nothing is kept
 * between calls.
 */
#include "slots/SlotRecordText.h"

#include "link/Wire.h"
#include "recorder/RecorderRecord.h"

namespace memslots {
namespace {

constexpr std::array<const char16_t*, 6> kModeTexts = {u"Auto", u"DSB", u"LSB",
                                                       u"USB",  u"SSB", u"CW"};
constexpr std::array<const char16_t*, 8> kChoiceATexts = {u"Auto", u"1,8M", u"3,5M", u"7,0M",
                                                          u"10M",  u"14M",  u"50M",  u"AUS"};
constexpr std::array<const char16_t*, 8> kChoiceBTexts = {u"Auto", u"170k", u"2,0M", u"3,8M",
                                                          u"7,2M", u"11M",  u"54M",  u"AUS"};

// The frequency column is filled up in front to this many characters.
constexpr std::size_t kFrequencyWidth = 12;

// Decimal digits of v with a group separator between every three, counted from the right.
std::u16string groupedDigits(std::uint64_t v, char16_t group) {
  // The largest 64-bit value has 20 digits and 6 separators, so at most 26 of the 32 places are
  // used.
  char16_t reversed[32];
  std::size_t n = 0;
  int inGroup = 0;
  do {
    // A separator is written only once a further digit is due, so 123 gets none and 1234 becomes
    // 1, separator, 234.
    if (inGroup == 3) {
      reversed[n++] = group;
      inGroup = 0;
    }
    reversed[n++] = static_cast<char16_t>(u'0' + v % 10);
    v /= 10;
    ++inGroup;
  } while (v != 0);
  std::u16string out(n, u'\0');
  for (std::size_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
  return out;
}

std::u16string groupedInteger(std::int64_t v, const NumberFormat& format) {
  if (v >= 0) return groupedDigits(static_cast<std::uint64_t>(v), format.group);
  return format.minus + groupedDigits(static_cast<std::uint64_t>(-v), format.group);
}

// With '.' and ',' as separators, 70000 tenths give 7.000,0, which the fill extends to
// 00.007.000,0; 1420000000 tenths give 142.000.000,0, already 13 characters and left alone.
std::u16string frequencyText(std::int32_t tenths, const NumberFormat& format) {
  const std::int64_t v = tenths;  // the magnitude of the smallest s32 needs the wider type
  const std::uint64_t magnitude = static_cast<std::uint64_t>(v < 0 ? -v : v);
  // The sign has to come from v because the whole part may be zero: -5 tenths give -0,5 before the
  // fill.
  std::u16string text = v < 0 ? format.minus : std::u16string();
  text += groupedDigits(magnitude / 10, format.group);
  text += format.decimal;
  text += static_cast<char16_t>(u'0' + magnitude % 10);
  // The fill looks at the length only: it does not know about signs or the user's separators.
  while (text.size() < kFrequencyWidth)
    text.insert(text.begin(), (text.size() == 5 || text.size() == 9) ? u'.' : u'0');
  return text;
}

}  // namespace

SlotRow slotRowTexts(const std::uint8_t* record, const NumberFormat& format) {
  SlotRow row;

  const std::uint8_t* name = record + kNameOffset;
  std::size_t nameLength = 0;
  while (nameLength < kNameSize && name[nameLength] != 0) ++nameLength;
  row[kColName] = recorder::windows1252ToUtf16(name, nameLength);

  row[kColFrequency] =
      frequencyText(static_cast<std::int32_t>(wire::readLe32(record + kFrequencyOffset)), format);

  if (const std::uint8_t mode = record[kModeOffset]; mode < kModeTexts.size())
    row[kColMode] = kModeTexts[mode];

  row[kColUnsignedValue] = groupedInteger(wire::readLe16(record + kUnsignedValueOffset), format);

  // Without the cast to a signed 16-bit type, 0xFFFF would show as 65535 instead of -1.
  const auto signedValue = static_cast<std::int16_t>(wire::readLe16(record + kSignedValueOffset));
  row[kColSignedValue] = (signedValue > 0 ? u" +" : u"  ") + groupedInteger(signedValue, format);

  row[kColKHz] = record[kKHzSwitchOffset] != 0 ? u" 1 kHz" : u"75 kHz";
  row[kColOhm] = record[kOhmSwitchOffset] != 0 ? u" 0 Ohm" : u"50 Ohm";
  row[kColDb] = record[kDbSwitchOffset] != 0 ? u"20 dB" : u" 0 dB";

  if (const std::uint8_t a = record[kChoiceAOffset]; a < kChoiceATexts.size())
    row[kColChoiceA] = kChoiceATexts[a];
  if (const std::uint8_t b = record[kChoiceBOffset]; b < kChoiceBTexts.size())
    row[kColChoiceB] = kChoiceBTexts[b];

  row[kColDigit] = groupedDigits(record[kDigitOffset] & 0x0F, format.group);  // 0 to 15
  return row;
}

}  // namespace memslots
