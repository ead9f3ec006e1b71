/*
 * Builds recordings in memory that can be put into SimConfig::recordings. Audio arrives already
 * encoded and is only wrapped with a name and flags, while screen columns are laid out here,
 * record by record, with padding chosen by the flags. The demo set runs both paths on generated
 * signals and the test picture. No state is kept between calls.
 */
#include "Recordings.h"

#include <algorithm>
#include <stdexcept>

#include "link/Wire.h"

namespace sim {
namespace {

constexpr std::size_t kColumnsPerRecord = 8;
// Both paddings add up to the same 256 bytes a record, 8 * 32 or 2 * 128, which with 8 * 480 pixel
// bytes makes 4096.
constexpr std::size_t kColumnPadding = 32;  // flag bit 2: after every column
constexpr std::size_t kHalfPadding = 128;   // flag bit 0: after every fourth column
constexpr int kScreenWidth = 800;
constexpr int kScreenHeight = 480;

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

SimRecording makeRawRecording(std::string_view name, std::uint8_t flags,
                              std::vector<std::uint8_t> data) {
  SimRecording recording;
  recording.name = bytesOf(name);
  recording.flags = flags;
  recording.data = std::move(data);
  return recording;
}

SimRecording makeAudioRecording(std::string_view name, std::uint8_t flags,
                                const EncodedAudio& audio) {
  // The flags are not checked against the audio, so pass the ones it was encoded with.
  return makeRawRecording(name, flags, audio.data);
}

SimRecording makeScreenRecording(std::string_view name,
                                 const std::vector<std::vector<std::uint8_t>>& columns,
                                 std::uint8_t flags) {
  const bool perColumn = (flags & wire::kFlagSixteenBlocks) != 0;
  const bool halves = (flags & wire::kFlagTwoHalves) != 0;
  // Both layouts together would need 512 padding bytes, but a record has room for 256.
  if (perColumn && halves) throw std::invalid_argument("flags set both column layouts");

  SimRecording recording;
  recording.name = bytesOf(name);
  recording.flags = flags;
  // Rounds up, so 800 columns give 100 records and 9 give 2; no columns give empty data.
  const std::size_t records = (columns.size() + kColumnsPerRecord - 1) / kColumnsPerRecord;
  // Filling with the pad byte first means the loop below only has to skip over gaps.
  recording.data.assign(records * wire::kFileDataBytes, kScreenPadByte);
  std::size_t at = 0;
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::vector<std::uint8_t>& column = columns[c];
    if (column.size() != kScreenColumnBytes) {
      throw std::invalid_argument("a screen column holds 480 pixel bytes");
    }
    const std::size_t inRecord = c % kColumnsPerRecord;
    // Starting afresh at each record boundary also skips the 256 bytes left over when neither
    // padding flag is set.
    if (inRecord == 0) at = (c / kColumnsPerRecord) * wire::kFileDataBytes;
    // The index stays inside the column because 480 is a multiple of four: k = 479 reads row 476.
    for (std::size_t k = 0; k < kScreenColumnBytes; ++k) recording.data[at + k] = column[k ^ 3];
    at += kScreenColumnBytes;
    if (perColumn) at += kColumnPadding;
    if (halves && inRecord == kColumnsPerRecord / 2 - 1) at += kHalfPadding;
  }
  return recording;
}

std::vector<std::vector<std::uint8_t>> testPictureColumns() {
  std::vector<std::vector<std::uint8_t>> columns(kScreenWidth,
                                                 std::vector<std::uint8_t>(kScreenHeight));
  for (int x = 0; x < kScreenWidth; ++x) {
    for (int y = 0; y < kScreenHeight; ++y) {
      columns[static_cast<std::size_t>(x)][static_cast<std::size_t>(y)] = testPicturePixel(x, y);
    }
  }
  return columns;
}

// The last name is written in pieces because a hex escape would otherwise swallow the letters b, e
// and f that follow it.
std::vector<SimRecording> demoRecordings() {
  constexpr std::size_t kRate0 = 40960;
  constexpr std::uint8_t kRate1 = 1 << wire::kFlagRateShift;
  std::vector<SimRecording> recordings;
  recordings.push_back(
      makeAudioRecording("Messung_01", 0x00, encodeAudio(sineSweepWithNoise(2 * kRate0, 0, 1), 0)));
  const std::uint8_t second = kRate1 | wire::kFlagSixteenBlocks;
  recordings.push_back(makeAudioRecording(
      "Messung_02", second, encodeAudio(sineSweepWithNoise(2 * kRate0, 1, 2), second)));
  recordings.push_back(makeScreenRecording("ScreenS", testPictureColumns(), wire::kFlagScreen));
  // "Überprüfung €" in Windows-1252.
  recordings.push_back(
      makeAudioRecording("\xDC"
                         "berpr\xFC"
                         "fung \x80",
                         wire::kFlagTwoHalves,
                         encodeAudio(sineSweepWithNoise(kRate0 / 2, 0, 3), wire::kFlagTwoHalves)));
  return recordings;
}

}  // namespace sim
