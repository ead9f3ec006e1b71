// Drawing one screen-recording data record: eight pixel columns of 480 device pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace recorder {

inline constexpr int kRecordingColumns = 8;
inline constexpr int kRecordingColumnPixels = 480;
// A recording's column x lands on bitmap column x + 4; its rows start at bitmap row 5.
inline constexpr int kRecordingLeft = 4;
inline constexpr int kRecordingTop = 5;
// A screen recording holds one screen: 800 columns at most, 100 data records.
inline constexpr int kMaxRecordingColumns = 800;

// Offset of column c (0..7) in the 4096 data bytes: 480 pixel bytes a column, then 32 padding
// bytes after every column with flag bit 2, 128 after the fourth with bit 0.
std::size_t recordingColumnOffset(std::uint8_t flags, int c);

// Draws columns x = columnBase .. columnBase + 7 into a 24-bit RGB image (bytes R,G,B per pixel,
// rows of bytesPerLine bytes): byte k of column x becomes pixel (x + 4, (k XOR 3) + 5) in the
// device pixel colours. Pixels outside width x height are left out. With flag bits 0 and 2 both
// set the last column would run past the 4096 bytes: only the pixels whose bytes lie inside the
// record are drawn.
// The screen a recording is drawn on starts blank (white): columns 4 .. 803, rows 5 .. 484 of a
// 24-bit RGB image, clipped to width x height; the frame band around it stays as it is. So a
// recording's picture holds nothing of what the image showed before, whoever copies it.
void blankRecordingScreen(std::uint8_t* bits, std::size_t bytesPerLine, int width, int height);

void drawRecordingColumns(const std::uint8_t* data, std::uint8_t flags, int columnBase,
                          std::uint8_t* bits, std::size_t bytesPerLine, int width, int height);

}  // namespace recorder
