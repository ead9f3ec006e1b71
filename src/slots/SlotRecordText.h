// The texts of one row of the slot grid, made from one 256-byte slot record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// Not "slots": Qt defines that word as a macro in every file that includes its headers.
namespace memslots {

// Fields of a slot record that the program reads or writes; every other byte belongs to the
// device and is copied unchanged. Numbers are little-endian.
inline constexpr std::size_t kDigitOffset = 1;  // bits 0-3 the digit; written as 0xC0 + digit
inline constexpr std::size_t kNameOffset = 18;  // up to 17 Windows-1252 bytes, ends at a zero
inline constexpr std::size_t kNameSize = 17;
inline constexpr std::size_t kChoiceBOffset = 45;
inline constexpr std::size_t kChoiceAOffset = 46;
inline constexpr std::size_t kOhmSwitchOffset = 47;
inline constexpr std::size_t kDbSwitchOffset = 48;
inline constexpr std::size_t kKHzSwitchOffset = 49;
inline constexpr std::size_t kModeOffset = 51;
inline constexpr std::size_t kFrequencyOffset = 156;      // s32, tenths
inline constexpr std::size_t kSignedValueOffset = 202;    // s16
inline constexpr std::size_t kUnsignedValueOffset = 204;  // u16

// Grid columns; column 0 is the fixed column and stays empty.
enum SlotColumn : int {
  kColName = 1,
  kColFrequency,
  kColMode,
  kColUnsignedValue,
  kColSignedValue,
  kColKHz,
  kColOhm,
  kColDb,
  kColChoiceA,
  kColChoiceB,
  kColDigit,
};
inline constexpr int kSlotColumns = 12;

// The user's number format (the window takes it from the locale).
struct NumberFormat {
  char16_t group;
  char16_t decimal;
  std::u16string minus = u"-";
};

using SlotRow = std::array<std::optional<std::u16string>, kSlotColumns>;

// The texts of columns 1 to 11 for the 256-byte record, indexed by column. A code outside its
// table (Mode above 5, ChoiceA or ChoiceB above 7) gives no text: that cell keeps what it shows.
// Column 0 is never set.
SlotRow slotRowTexts(const std::uint8_t* record, const NumberFormat& format);

}  // namespace memslots
