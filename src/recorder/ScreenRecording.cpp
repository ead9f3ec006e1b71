/*
 * Paints screen-recording data into a 24-bit image and blanks the area it occupies. For each of a
 * record's eight columns, drawRecordingColumns() finds the start through recordingColumnOffset(),
 * then turns each byte into a pixel by the device colour table. It clips against both the image
 * and the record's 4096 bytes. Nothing is remembered between calls: the caller supplies the column
 * base and advances it.
 */
#include "recorder/ScreenRecording.h"

#include <algorithm>

#include "display/DevicePixelColor.h"
#include "link/Wire.h"

namespace recorder {

std::size_t recordingColumnOffset(std::uint8_t flags, int c) {
  // With both flags set, column 7 starts at 7 * 512 + 128 = 3712, which leaves 384 bytes for its
  // 480 pixels.
  const std::size_t columnStride =
      kRecordingColumnPixels + ((flags & wire::kFlagSixteenBlocks) ? 32 : 0);
  const std::size_t halfGap = ((flags & wire::kFlagTwoHalves) && c >= 4) ? 128 : 0;
  return static_cast<std::size_t>(c) * columnStride + halfGap;
}

void blankRecordingScreen(std::uint8_t* bits, std::size_t bytesPerLine, int width, int height) {
  if (bits == nullptr) return;
  const int right = std::min(width, kRecordingLeft + kMaxRecordingColumns);
  const int bottom = std::min(height, kRecordingTop + kRecordingColumnPixels);
  // An image too narrow for the area must leave here: the negative difference would become a huge
  // byte count below.
  if (right <= kRecordingLeft) return;
  const auto rowBytes = static_cast<std::size_t>(right - kRecordingLeft) * 3;
  for (int y = kRecordingTop; y < bottom; ++y) {
    std::uint8_t* row = bits + static_cast<std::size_t>(y) * bytesPerLine + kRecordingLeft * 3;
    std::fill_n(row, rowBytes, std::uint8_t{0xFF});
  }
}

void drawRecordingColumns(const std::uint8_t* data, std::uint8_t flags, int columnBase,
                          std::uint8_t* bits, std::size_t bytesPerLine, int width, int height) {
  if (data == nullptr || bits == nullptr || width <= 0 || height <= 0) return;
  // Rows k XOR 3 + 5 for k < 480 are 5..484; the bytes drawn are those whose rows are inside.
  const int rows = std::clamp(height - kRecordingTop, 0, kRecordingColumnPixels);
  for (int c = 0; c < kRecordingColumns; ++c) {
    // 64-bit: a long recording's column base plus the offsets must not overflow.
    const std::int64_t x = std::int64_t{columnBase} + c + kRecordingLeft;
    if (x < 0 || x >= width) continue;
    const std::size_t offset = recordingColumnOffset(flags, c);
    if (offset >= wire::kFileDataBytes) continue;
    const std::size_t available =
        std::min<std::size_t>(kRecordingColumnPixels, wire::kFileDataBytes - offset);
    const std::uint8_t* column = data + offset;
    std::uint8_t* dst = bits + static_cast<std::size_t>(x) * 3;
    for (int row = 0; row < rows; ++row) {
      // XOR 3 reverses each group of four: rows 0, 1, 2, 3 take bytes 3, 2, 1, 0.
      const std::size_t k = static_cast<std::size_t>(row ^ 3);
      // Within a group k falls as the row rises, so a byte outside the record skips one pixel and
      // does not end the column.
      if (k >= available) continue;
      const display::Rgb colour = display::kDevicePixelTable[column[k]];
      std::uint8_t* p = dst + static_cast<std::size_t>(row + kRecordingTop) * bytesPerLine;
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
    }
  }
}

}  // namespace recorder
