// Ready-made recordings for the simulated device: audio through the encoder, screen recordings
// in the device's column layout, and the demo set that zaqsim serves.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "AudioEncoder.h"
#include "DeviceSimulator.h"

namespace sim {

// Fills the padding of screen recordings, so that a reader that takes padding for pixels, or
// pixels for padding, draws something visibly wrong.
inline constexpr std::uint8_t kScreenPadByte = 0xEE;
inline constexpr std::size_t kScreenColumnBytes = 480;

// name: raw bytes (Windows-1252). The data as given, the units data.size() / 256.
SimRecording makeRawRecording(std::string_view name, std::uint8_t flags,
                              std::vector<std::uint8_t> data);

// name: raw bytes (Windows-1252). The data is audio.data, the units data.size() / 256.
SimRecording makeAudioRecording(std::string_view name, std::uint8_t flags,
                                const EncodedAudio& audio);

// Columns of 480 pixel bytes each (row 0 first), eight a data record; within each group of four
// bytes the order is reversed (byte k holds row k XOR 3). Padding after the columns follows the
// flags: bit 2, 32 bytes after every column; bit 0, 128 bytes after the fourth and the eighth;
// neither, 256 bytes after the eighth. A last record that is not full is filled with padding.
// Pass flags with 0x20 set for a screen recording. Throws std::invalid_argument for a column of
// another length or for flags with both bits 0 and 2 set.
SimRecording makeScreenRecording(std::string_view name,
                                 const std::vector<std::vector<std::uint8_t>>& columns,
                                 std::uint8_t flags);

// The 800 columns of the test picture (testPicturePixel), 480 bytes each.
std::vector<std::vector<std::uint8_t>> testPictureColumns();

// What zaqsim serves: "Messung_01" (audio, rate code 0, one block a record, about 2 s),
// "Messung_02" (audio, rate code 1, sixteen blocks a record, about 1 s), "ScreenS" (the test
// picture as a screen recording, flags 0x20) and "Überprüfung €" in Windows-1252 (audio, rate
// code 0, two blocks a record, about 0.5 s).
std::vector<SimRecording> demoRecordings();

}  // namespace sim
