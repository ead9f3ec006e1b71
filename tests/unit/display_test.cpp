#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <utility>
#include <vector>

#include "display/DevicePixelColor.h"
#include "display/ScanGeometry.h"

namespace display {
namespace {

// ---- Pixel colours ----------------------------------------------------------------------------

TEST(DevicePixelColor, NamedColours) {
  struct Case {
    std::uint8_t pixel;
    Rgb rgb;
  };
  const Case cases[] = {
      {0x00, {0, 0, 0}},   {0xFF, {255, 255, 255}}, {0x03, {255, 0, 0}},
      {0x1C, {0, 255, 0}}, {0xE0, {0, 0, 255}},     {0x24, {0, 36, 36}},
  };
  for (const auto& c : cases) {
    const Rgb got = DevicePixelColor(c.pixel);
    EXPECT_EQ(got, c.rgb) << int{c.pixel} << " -> " << int{got.r} << "," << int{got.g} << ","
                          << int{got.b};
  }
}

TEST(DevicePixelColor, EveryByteFromItsThreeLevels) {
  constexpr int kThreeBit[] = {0, 36, 72, 109, 145, 182, 218, 255};
  constexpr int kTwoBit[] = {0, 85, 170, 255};
  for (int p = 0; p < 256; ++p) {
    const Rgb got = DevicePixelColor(static_cast<std::uint8_t>(p));
    EXPECT_EQ(got.r, kTwoBit[p & 3]) << p;
    EXPECT_EQ(got.g, kThreeBit[(p >> 2) & 7]) << p;
    EXPECT_EQ(got.b, kThreeBit[p >> 5]) << p;
  }
}

// ---- Scan geometry ----------------------------------------------------------------------------

TEST(ColumnRecordLength, HeightPlusTwoRoundedUpToFour) {
  const std::pair<int, std::size_t> cases[] = {{480, 484}, {387, 392}, {0, 4}, {1, 4},
                                               {2, 4},     {3, 8},     {6, 8}, {7, 12}};
  for (const auto& [height, length] : cases)
    EXPECT_EQ(columnRecordLength(height), length) << height;
}

TEST(ScanRequest, CommandThenFourLittleEndianFieldsThenZero) {
  EXPECT_EQ(
      scanRequest(0, 0, 800, 480),
      (std::array<std::uint8_t, 10>{0x08, 0x00, 0x00, 0x00, 0x00, 0x20, 0x03, 0xE0, 0x01, 0x00}));
  EXPECT_EQ(
      scanRequest(0, 93, 648, 387),
      (std::array<std::uint8_t, 10>{0x08, 0x00, 0x00, 0x5D, 0x00, 0x88, 0x02, 0x83, 0x01, 0x00}));
  EXPECT_EQ(
      scanRequest(790, 470, 1, 1),
      (std::array<std::uint8_t, 10>{0x08, 0x16, 0x03, 0xD6, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00}));
}

TEST(ScanProgress, TruncatesAndPassesTheMaximumOnTheLastColumn) {
  struct Case {
    int k, w, expected;
  };
  const Case cases[] = {
      {0, 800, 0},     {1, 800, 0}, {8, 800, 1}, {400, 800, 50}, {799, 800, 100},
      {800, 800, 100}, {1, 2, 100}, {2, 2, 200}, {2, 3, 100},    {3, 3, 150},  // the bar shows full
      {0, 1, 0},       {1, 1, 100}, {0, 0, 0},  // one column: no divisor
  };
  for (const auto& c : cases) EXPECT_EQ(scanProgress(c.k, c.w), c.expected) << c.k << "/" << c.w;
}

// ---- Drawing a column -------------------------------------------------------------------------

// A small RGB888 image with row padding and guard bands before and after: every byte that is not
// a pixel of the drawn column must keep its sentinel value.
class DrawColumnTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 7, kHeight = 6;
  static constexpr std::size_t kBytesPerLine = 24;  // 21 pixel bytes + 3 padding, as QImage pads
  static constexpr std::size_t kGuard = 64;
  static constexpr std::uint8_t kSentinel = 0x5A;

  std::vector<std::uint8_t> buffer =
      std::vector<std::uint8_t>(kGuard + kBytesPerLine * kHeight + kGuard, kSentinel);
  std::uint8_t* image() { return buffer.data() + kGuard; }

  // Draws and checks the whole buffer against the rows the column should cover.
  void drawAndCheck(int x, int top, int count) {
    std::vector<std::uint8_t> pixels(count > 0 ? count : 0);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint8_t>(i * 37 + 1);
    drawColumn(image(), kBytesPerLine, kWidth, kHeight, x, top, pixels.data(), count);

    std::vector<std::uint8_t> expected(buffer.size(), kSentinel);
    for (int row = 0; row < kHeight; ++row) {
      if (x < 0 || x >= kWidth || row < top || row - top >= count) continue;
      const Rgb c = DevicePixelColor(pixels[row - top]);
      std::uint8_t* p = expected.data() + kGuard + row * kBytesPerLine + x * 3;
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
    }
    EXPECT_EQ(buffer, expected) << "x " << x << " top " << top << " count " << count;
  }
};

TEST_F(DrawColumnTest, WritesOnlyInsideTheImage) {
  struct Case {
    int x, top, count;
  };
  const Case cases[] = {
      {2, 1, 3},                 // inside
      {0, 0, kHeight},           // first column, full height
      {kWidth - 1, 0, kHeight},  // last column: padding after it stays
      {3, 4, 100},               // count runs past the bottom
      {3, -2, 4},                // negative top: starts with pixel 2
      {3, -10, 3},               // entirely above
      {3, kHeight, 5},           // entirely below
      {-1, 0, kHeight},          // left of the image
      {kWidth, 0, kHeight},      // right of the image: would hit the row padding
      {INT_MIN, 0, 3},
      {INT_MAX, 0, 3},
      {3, 2, 0},
      {3, 2, -5},
      {3, INT_MAX - 1, 10},  // top + count overflows int
  };
  for (const auto& c : cases) {
    std::fill(buffer.begin(), buffer.end(), kSentinel);
    drawAndCheck(c.x, c.top, c.count);
  }
}

TEST(DrawColumn, FullColumnInTheDisplayImage) {
  // The scan's first and last columns of an 800 x 480 rectangle, framed by the 5-pixel band.
  constexpr std::size_t kBytesPerLine = 2432;  // 810 * 3 rounded up to 4, as QImage stores it
  std::vector<std::uint8_t> image(kBytesPerLine * kImageHeight, 0);
  std::vector<std::uint8_t> column(480, 0x03);
  drawColumn(image.data(), kBytesPerLine, kImageWidth, kImageHeight, 0 + kBorder, kBorder,
             column.data(), 480);
  drawColumn(image.data(), kBytesPerLine, kImageWidth, kImageHeight, 799 + kBorder, kBorder,
             column.data(), 480);
  auto red = [&](int x, int y) { return image[y * kBytesPerLine + x * 3]; };
  EXPECT_EQ(red(5, 5), 255);
  EXPECT_EQ(red(5, 484), 255);
  EXPECT_EQ(red(804, 484), 255);
  EXPECT_EQ(red(4, 5), 0);
  EXPECT_EQ(red(5, 4), 0);
  EXPECT_EQ(red(5, 485), 0);
  EXPECT_EQ(red(805, 5), 0);
}

}  // namespace
}  // namespace display
