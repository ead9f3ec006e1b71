// Records as the Recorder page reads them: the full low 16 bits of the first word are the code,
// the high 16 bits the parameter. Also the fields of the list-entry, file-header and file-data
// records and the meaning of the recording flags.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/Wire.h"

namespace recorder {

enum class RecorderRecordKind {
  Ignored,     // codes 0, 85, 90: no treatment
  GripMove,    // code 2: the parameter moves S_Grip to the right
  EndOfList,   // code 6: end of the list, or no file to copy
  ListEntry,   // code 269
  FileHeader,  // code 525
  FileData,    // code 781
  Unlisted,    // any other code: Busy := 0 and the rest of the payload is dropped
  Truncated,   // a known record that reaches past the payload, or fewer than 4 bytes: dropped
};

struct RecorderRecord {
  RecorderRecordKind kind;
  std::uint16_t code;
  std::uint16_t parameter;
  std::size_t length;  // bytes the record occupies; 0 for Unlisted and Truncated
};

// Classifies the record at p, of which remaining bytes are left in the payload. Reads at most
// the first four bytes.
RecorderRecord parseRecorderRecord(const std::uint8_t* p, std::size_t remaining);

// Fields of whole records (the caller has checked their length with parseRecorderRecord).
struct FileHeader {
  std::uint8_t flags;
  std::uint32_t units;
};
FileHeader parseFileHeader(const std::uint8_t* record);
std::uint16_t fileDataSequence(const std::uint8_t* record);
// The name of a list entry: the 28 bytes behind the word up to the first zero byte. An empty
// name stays empty here.
std::u16string listEntryName(const std::uint8_t* record);

// The device writes names in Windows-1252. Its five unassigned bytes (0x81, 0x8D, 0x8F, 0x90,
// 0x9D) become the C1 controls of the same value, as the Windows conversion does.
std::u16string windows1252ToUtf16(const std::uint8_t* text, std::size_t n);
// The other way, for names the program writes: a character Windows-1252 cannot hold becomes
// '?', as the Windows conversion writes it.
std::string utf16ToWindows1252(const std::u16string& text);

// Recording flags (byte 3 of the file header).
constexpr bool isScreenRecording(std::uint8_t flags) { return (flags & wire::kFlagScreen) != 0; }
constexpr int rateCode(std::uint8_t flags) { return flags >> wire::kFlagRateShift; }
constexpr std::uint32_t sampleRate(std::uint8_t flags) {
  return static_cast<std::uint32_t>(rateCode(flags) + 1) * 40960u;
}
// Bytes per decoded sample: 24-bit samples at rate code 0, 32-bit ones above.
constexpr int bytesPerSample(std::uint8_t flags) { return rateCode(flags) == 0 ? 3 : 4; }

}  // namespace recorder
