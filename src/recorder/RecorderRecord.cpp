/*
 * Reads recorder records out of a byte buffer and converts text between Windows-1252 and UTF-16.
 * parseRecorderRecord comes first: it is told how many bytes remain and reports the kind and
 * length of the record at p. parseFileHeader, fileDataSequence and listEntryName take no length,
 * so they need a record already found complete and of the matching kind. No state is kept between
 * calls.
 */
#include "recorder/RecorderRecord.h"

#include <array>

namespace recorder {

namespace {

RecorderRecord sized(RecorderRecordKind kind, std::uint16_t code, std::uint16_t parameter,
                     std::size_t length, std::size_t remaining) {
  // The code and parameter have been read by now and are passed on, but the length is 0 because
  // the record is not all there.
  if (remaining < length) return {RecorderRecordKind::Truncated, code, parameter, 0};
  return {kind, code, parameter, length};
}

// 0x80..0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

}  // namespace

// Truncated and Unlisted both come back with length 0, so a caller has to look at the kind before
// stepping on by the length, or it would stay at the same record.
RecorderRecord parseRecorderRecord(const std::uint8_t* p, std::size_t remaining) {
  using Kind = RecorderRecordKind;
  if (remaining < wire::kRecorderWordSize) return {Kind::Truncated, 0, 0, 0};
  const std::uint16_t code = wire::readLe16(p);
  const std::uint16_t parameter = wire::readLe16(p + 2);
  constexpr std::size_t kWord = wire::kRecorderWordSize;
  switch (code) {
    case wire::kRecRecorderAccepted:
    case wire::kRecSoftware:
    case wire::kRecFactory:
      return {Kind::Ignored, code, parameter, kWord};
    case wire::kRecGripMove:
      return {Kind::GripMove, code, parameter, kWord};
    case wire::kRecEndOfList:
      return {Kind::EndOfList, code, parameter, kWord};
    case wire::kRecListEntry:
      return sized(Kind::ListEntry, code, parameter, wire::kListEntrySize, remaining);
    case wire::kRecFileHeader:
      return sized(Kind::FileHeader, code, parameter, wire::kFileHeaderSize, remaining);
    case wire::kRecFileData:
      return sized(Kind::FileData, code, parameter, wire::kFileDataSize, remaining);
    default:
      return {Kind::Unlisted, code, parameter, 0};
  }
}

FileHeader parseFileHeader(const std::uint8_t* record) {
  return {record[wire::kFileHeaderFlags], wire::readLe32(record + wire::kFileHeaderUnits)};
}

std::uint16_t fileDataSequence(const std::uint8_t* record) {
  return wire::readLe16(record + wire::kFileDataSequence);
}

std::u16string listEntryName(const std::uint8_t* record) {
  const std::uint8_t* name = record + wire::kRecorderWordSize;
  // The name ends at the first zero byte or, when it fills its field, after kListNameSize bytes; a
  // terminator is not required.
  std::size_t n = 0;
  while (n < wire::kListNameSize && name[n] != 0) ++n;
  return windows1252ToUtf16(name, n);
}

// Each byte gives one UTF-16 unit, zero bytes included: 0x80 becomes 0x20AC, while 0xE4 keeps its
// value.
std::u16string windows1252ToUtf16(const std::uint8_t* text, std::size_t n) {
  std::u16string out(n, u'\0');
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t b = text[i];
    out[i] = (b >= 0x80 && b <= 0x9F) ? kWindows1252High[b - 0x80] : static_cast<char16_t>(b);
  }
  return out;
}

std::string utf16ToWindows1252(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    char byte = '?';
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      byte = static_cast<char>(c);
    } else {
      // Searches the table backwards: 0x0160 is entry 10 and gives 0x8A. The table has no
      // duplicates, so bytes decoded by windows1252ToUtf16 come back unchanged.
      for (std::size_t k = 0; k < 32; ++k) {
        if (kWindows1252High[k] == c) {
          byte = static_cast<char>(0x80 + k);
          break;
        }
      }
    }
    // A pair of surrogates is one character and becomes one '?'.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      ++i;
    out.push_back(byte);
  }
  return out;
}

}  // namespace recorder
