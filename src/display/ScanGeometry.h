// Geometry of the display copy: the image, the scan request, column records and drawing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "link/Wire.h"

namespace display {

// The image holds the largest device screen plus a frame band of kBorder pixels on each side.
inline constexpr int kImageWidth = 810, kImageHeight = 490, kBorder = 5;
inline constexpr int kScreenWidth = 800, kScreenHeight = 480;
inline constexpr int kVgaWidth = 640;  // width limit while a VGA preset is checked

// E: the length every column record of a scan must have, height + 2 rounded up to a multiple of
// 4 (H = 0 gives 4). A negative height counts as 0.
std::size_t columnRecordLength(int height);

// 8, LE16 x, y, w, h, 0. Values are sent as their low 16 bits.
std::array<std::uint8_t, wire::kScanRequestSize> scanRequest(int x, int y, int w, int h);

// Progress position 0..100+ after k columns of w: (100*k)/(w-1); w <= 1: 100 when k >= 1.
int scanProgress(int k, int w);

// Writes one device column into a 24-bit RGB image buffer (bytes R,G,B per pixel, rows of
// bytesPerLine bytes; this is QImage::Format_RGB888's layout) at bitmap column x, rows
// top..top+count-1, converting each byte with DevicePixelColor. Clips to the image: never
// writes outside width x height, whatever x, top and count are (negative included). Reads only
// the pixels that land inside the image, and never more than count of them: the caller bounds
// count by the bytes its record really holds.
void drawColumn(std::uint8_t* bits, std::size_t bytesPerLine, int width, int height, int x, int top,
                const std::uint8_t* pixels, int count);

}  // namespace display
