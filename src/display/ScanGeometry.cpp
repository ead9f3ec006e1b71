/*
 * Does the arithmetic of a display scan: record length, request bytes, progress figure and column
 * drawing. The functions keep no state, so the caller holds the column count. The record length
 * fixed before the request goes out is what each arriving column is checked against before it is
 * drawn.
 */
#include "display/ScanGeometry.h"

#include <algorithm>
#include <cstdint>

#include "display/DevicePixelColor.h"

namespace display {

std::size_t columnRecordLength(int height) {
  const std::size_t unpadded =
      wire::kScanColumnHeader + static_cast<std::size_t>(std::max(height, 0));
  // Integer division rounds up to a multiple of 4: height 5 gives 7, then 8.
  return (unpadded + 3) / 4 * 4;
}

std::array<std::uint8_t, wire::kScanRequestSize> scanRequest(int x, int y, int w, int h) {
  std::array<std::uint8_t, wire::kScanRequestSize> bytes{};
  bytes[0] = wire::kCmdScan;
  wire::writeLe16(bytes.data() + 1, static_cast<std::uint16_t>(x));
  wire::writeLe16(bytes.data() + 3, static_cast<std::uint16_t>(y));
  wire::writeLe16(bytes.data() + 5, static_cast<std::uint16_t>(w));
  wire::writeLe16(bytes.data() + 7, static_cast<std::uint16_t>(h));
  bytes[9] = 0;
  return bytes;
}

int scanProgress(int k, int w) {
  // A one-column scan has no span to divide by: it is either not started or complete.
  if (w <= 1) return k >= 1 ? 100 : 0;
  // The last column can pass 100, as k = 2 of w = 2 gives 200, so the caller caps it.
  return static_cast<int>(100LL * k / (w - 1));
}

void drawColumn(std::uint8_t* bits, std::size_t bytesPerLine, int width, int height, int x, int top,
                const std::uint8_t* pixels, int count) {
  if (bits == nullptr || pixels == nullptr || x < 0 || x >= width || count <= 0) return;
  // 64-bit so that top + count cannot overflow.
  const std::int64_t first = std::max<std::int64_t>(top, 0);
  const std::int64_t end = std::min<std::int64_t>(std::int64_t{top} + count, height);
  if (first >= end) return;
  // Rows clipped above the image are skipped in the source too: top = -3 starts at pixels[3].
  const std::uint8_t* src = pixels + (first - top);
  std::uint8_t* dst =
      bits + static_cast<std::size_t>(first) * bytesPerLine + static_cast<std::size_t>(x) * 3;
  for (std::int64_t row = first; row < end; ++row, ++src, dst += bytesPerLine) {
    const Rgb c = kDevicePixelTable[*src];
    dst[0] = c.r;
    dst[1] = c.g;
    dst[2] = c.b;
  }
}

}  // namespace display
