// The 44-byte PCM WAVE header in front of a decoded audio recording: two channels of 24-bit
// samples at rate code 0, 32-bit samples above.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "recorder/FileStream.h"

namespace recorder {

inline constexpr std::size_t kWavHeaderSize = 44;

// The header as written when the copy starts: RIFF length FileUnits * 256 + 36 (32 bits,
// wrapping), data length 0.
std::array<std::uint8_t, kWavHeaderSize> wavHeader(std::uint8_t flags, std::uint32_t fileUnits);

// Writes the header at the stream's position (the stream is empty when a copy starts).
bool WriteWavHeader(FileStream& stream, std::uint8_t flags, std::uint32_t fileUnits);

// Puts the real lengths into the header once all samples are in: size - 44 at offset 40 and
// size - 8 at offset 4. False when the stream is shorter than a header or too long for 32-bit
// lengths (over 4 GiB); the stream is then unchanged.
bool completeWavHeader(FileStream& stream);

// The same for a header whose samples went elsewhere: puts the lengths of a file of fileSize
// bytes into it. False, leaving it unchanged, where completeWavHeader(stream) would be.
bool completeWavHeader(std::array<std::uint8_t, kWavHeaderSize>& header, std::uint64_t fileSize);

}  // namespace recorder
