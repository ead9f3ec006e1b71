// The device's one-byte pixel format: bits 7-5 blue, bits 4-2 green, bits 1-0 red.
#pragma once

#include <array>
#include <cstdint>

namespace display {

struct Rgb {
  std::uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Levels scale to 0..255 with truncating division: blue and green level*255/7, red level*85.
constexpr Rgb devicePixelRgb(std::uint8_t pixel) {
  const int blue = (pixel >> 5) & 0x07;
  const int green = (pixel >> 2) & 0x07;
  const int red = pixel & 0x03;
  return {static_cast<std::uint8_t>(red * 85), static_cast<std::uint8_t>(green * 255 / 7),
          static_cast<std::uint8_t>(blue * 255 / 7)};
}

// Every byte converted once at compile time, so drawing a column is one look-up per pixel.
inline constexpr std::array<Rgb, 256> kDevicePixelTable = [] {
  std::array<Rgb, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = devicePixelRgb(static_cast<std::uint8_t>(i));
  return table;
}();

Rgb DevicePixelColor(std::uint8_t pixel);

}  // namespace display
