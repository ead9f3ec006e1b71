// The pure pieces of the display scan: column record length, request, progress, pixel colours and
// the column drawing. The scan branch itself is window code; mode 0 calls the drawing the way it
// does, mode 1 with any geometry. Every pixel drawn is checked against the colour levels, and every
// pixel not to be drawn must keep its value.
//
// Byte 0: bit 0 chooses the mode; in mode 1 bit 1 moves the top row to the ends of the int range.
// Mode 0: W, H (the spin boxes now) and the height the scan was requested with, LE16 each (taken
// modulo their ranges), then the payload. Mode 1: image width and height (LE16, modulo 64), line
// padding (byte, modulo 8), x, top and count (LE16 each, signed), then the pixels (count is cut to
// the bytes there are).
#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzInput.h"
#include "display/DevicePixelColor.h"
#include "display/ScanGeometry.h"

namespace {

constexpr std::array<std::uint8_t, 8> kLevel3 = {0, 36, 72, 109, 145, 182, 218, 255};
constexpr std::array<std::uint8_t, 4> kLevel2 = {0, 85, 170, 255};
constexpr int kWidth = 810, kHeight = 490;
constexpr std::size_t kBytesPerLine = 2432;  // RGB888 lines padded to 4 bytes

void expectColour(const std::uint8_t* rgb, std::uint8_t pixel) {
  if (rgb[0] != kLevel2[pixel & 3] || rgb[1] != kLevel3[(pixel >> 2) & 7] ||
      rgb[2] != kLevel3[pixel >> 5])
    __builtin_trap();
}

std::uint8_t background(std::size_t i) { return static_cast<std::uint8_t>(i * 7 + 3); }

// The background of an image of size bytes.
std::vector<std::uint8_t> backgroundImage(std::size_t size) {
  static const std::vector<std::uint8_t> pattern = [] {
    std::vector<std::uint8_t> bytes(64 * (64 * 3 + 8));
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = background(i);
    return bytes;
  }();
  return {pattern.begin(), pattern.begin() + static_cast<std::ptrdiff_t>(size)};
}

void expectRequest(int x, int y, int w, int h) {
  const auto r = display::scanRequest(x, y, w, h);
  const int values[4] = {x, y, w, h};
  if (r[0] != 8 || r[9] != 0) __builtin_trap();
  for (int i = 0; i < 4; ++i) {
    if (r[1 + 2 * i] != static_cast<std::uint8_t>(values[i]) ||
        r[2 + 2 * i] != static_cast<std::uint8_t>(values[i] >> 8))
      __builtin_trap();
  }
}

void expectRecordLength(int height) {
  const std::int64_t rows = std::max(height, 0);
  if (display::columnRecordLength(height) != static_cast<std::size_t>((rows + 2 + 3) / 4 * 4))
    __builtin_trap();
}

// Progress after k of w columns; a scan one column wide is either not started or complete.
void expectProgress(int k, int w) {
  const int want = w <= 1 ? (k >= 1 ? 100 : 0) : static_cast<int>(100LL * k / (w - 1));
  if (display::scanProgress(k, w) != want) __builtin_trap();
}

// The scan branch's use: column k (counted from 1) at bitmap x = k + 4 from row 5, no more rows
// than the height now, the height at the start of the scan, or the record holds.
void scanColumn(FuzzInput& in) {
  static std::vector<std::uint8_t> image = [] {
    std::vector<std::uint8_t> bytes(kBytesPerLine * kHeight);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = background(i);
    return bytes;
  }();
  const int w = in.le16() % 801;
  const int h = in.le16() % 481;
  const int scanHeight = in.le16() % 481;
  const std::vector<std::uint8_t> payload = in.rest();  // exactly sized
  expectRecordLength(scanHeight);
  expectRequest(0, 0, w, scanHeight);
  if (payload.size() == 4) return;  // a status record draws nothing
  const std::size_t e = display::columnRecordLength(scanHeight);
  const int k = payload.size() >= 2 ? (payload[0] | payload[1] << 8) : w;
  if (payload.size() != e || k >= w) return;  // refused: nothing drawn

  const int count = k + 1;
  expectProgress(count, w);
  const int rows = std::min({h, scanHeight, static_cast<int>(payload.size() - 2)});
  const int x = count + display::kBorder - 1;
  display::drawColumn(image.data(), kBytesPerLine, kWidth, kHeight, x, display::kBorder,
                      payload.data() + 2, rows);
  // The column and its neighbours; the drawn pixels go back to the background afterwards.
  for (int col = std::max(x - 1, 0); col <= std::min(x + 1, kWidth - 1); ++col) {
    for (int row = 0; row < kHeight; ++row) {
      const std::size_t at = row * kBytesPerLine + col * 3;
      const bool drawn = col == x && row >= display::kBorder && row < display::kBorder + rows;
      if (drawn) {
        expectColour(&image[at], payload[2 + row - display::kBorder]);
        for (std::size_t i = at; i < at + 3; ++i) image[i] = background(i);
      } else if (image[at] != background(at) || image[at + 1] != background(at + 1) ||
                 image[at + 2] != background(at + 2)) {
        __builtin_trap();
      }
    }
  }
}

void anyGeometry(FuzzInput& in, bool extremeTop) {
  const int width = in.le16() % 64;
  const int height = in.le16() % 64;
  const std::size_t bytesPerLine = static_cast<std::size_t>(width) * 3 + in.byte() % 8;
  const int x = static_cast<std::int16_t>(in.le16());
  int top = static_cast<std::int16_t>(in.le16());
  if (extremeTop) top = top < 0 ? INT_MIN + (top + 32768) : INT_MAX - top;
  int count = static_cast<std::int16_t>(in.le16());
  const std::vector<std::uint8_t> pixels = in.rest();
  count = std::min(count, static_cast<int>(pixels.size()));
  expectRecordLength(top);
  expectRequest(x, top, count, width);
  expectProgress(count, x);

  std::vector<std::uint8_t> image =
      backgroundImage(bytesPerLine * static_cast<std::size_t>(height));
  std::vector<std::uint8_t> want = image;
  // Exactly count pixels on the heap, so that a read past them is caught.
  const std::vector<std::uint8_t> column(pixels.begin(), pixels.begin() + std::max(count, 0));
  display::drawColumn(image.data(), bytesPerLine, width, height, x, top, column.data(), count);
  display::drawColumn(nullptr, bytesPerLine, width, height, x, top, column.data(), count);
  display::drawColumn(image.data(), bytesPerLine, width, height, x, top, nullptr, count);

  // What must be there now: the background, and the column's pixels that land in the image.
  if (x >= 0 && x < width) {
    for (std::int64_t row = std::max(top, 0);
         row < std::min<std::int64_t>(std::int64_t{top} + count, height); ++row) {
      const std::uint8_t pixel = column[static_cast<std::size_t>(row - top)];
      std::uint8_t* rgb =
          &want[static_cast<std::size_t>(row) * bytesPerLine + static_cast<std::size_t>(x) * 3];
      rgb[0] = kLevel2[pixel & 3];
      rgb[1] = kLevel3[(pixel >> 2) & 7];
      rgb[2] = kLevel3[pixel >> 5];
      if (display::DevicePixelColor(pixel) != display::Rgb{rgb[0], rgb[1], rgb[2]})
        __builtin_trap();
    }
  }
  if (image != want) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  FuzzInput in(input, size);
  const std::uint8_t mode = in.byte();
  if (mode & 1)
    anyGeometry(in, (mode & 2) != 0);
  else
    scanColumn(in);
  return 0;
}
