/*
 * Builds the WAV header for a recording whose final size is not yet known, and corrects its
 * lengths afterwards. WriteWavHeader() puts the provisional header into the stream; a
 * completeWavHeader() overload later sets both lengths from the real size, either inside the
 * stream or in a separate header array.
 */
#include "recorder/WavHeader.h"

#include <cstring>

#include "link/Wire.h"
#include "recorder/RecorderRecord.h"

namespace recorder {

std::array<std::uint8_t, kWavHeaderSize> wavHeader(std::uint8_t flags, std::uint32_t fileUnits) {
  const std::uint32_t rate = sampleRate(flags);
  // A frame holds one sample for each of two channels: 2 * 3 = 6 bytes at rate code 0, 2 * 4 = 8
  // above.
  const auto blockAlign = static_cast<std::uint16_t>(2 * bytesPerSample(flags));
  std::array<std::uint8_t, kWavHeaderSize> h{};
  std::memcpy(h.data(), "RIFF", 4);
  wire::writeLe32(h.data() + 4, fileUnits * 256u + 36u);
  std::memcpy(h.data() + 8, "WAVEfmt ", 8);
  wire::writeLe32(h.data() + 16, 16);
  wire::writeLe16(h.data() + 20, 1);  // PCM
  wire::writeLe16(h.data() + 22, 2);  // channels
  wire::writeLe32(h.data() + 24, rate);
  wire::writeLe32(h.data() + 28, rate * blockAlign);
  wire::writeLe16(h.data() + 32, blockAlign);
  wire::writeLe16(h.data() + 34, static_cast<std::uint16_t>(8 * bytesPerSample(flags)));
  std::memcpy(h.data() + 36, "data", 4);
  wire::writeLe32(h.data() + 40, 0);
  return h;
}

bool WriteWavHeader(FileStream& stream, std::uint8_t flags, std::uint32_t fileUnits) {
  const auto header = wavHeader(flags, fileUnits);
  return stream.write(header.data(), header.size());
}

bool completeWavHeader(FileStream& stream) {
  const std::size_t size = stream.size();
  // The test for a short stream comes first, so that size - 8 cannot wrap.
  if (size < kWavHeaderSize || size - 8 > 0xFFFFFFFFu) return false;
  return stream.patchLe32(40, static_cast<std::uint32_t>(size - kWavHeaderSize)) &&
         stream.patchLe32(4, static_cast<std::uint32_t>(size - 8));
}

bool completeWavHeader(std::array<std::uint8_t, kWavHeaderSize>& header, std::uint64_t fileSize) {
  // A file of 4140 bytes gets data length 4096 and RIFF length 4132; the largest size accepted is
  // 4294967303.
  if (fileSize < kWavHeaderSize || fileSize - 8 > 0xFFFFFFFFu) return false;
  wire::writeLe32(header.data() + 40, static_cast<std::uint32_t>(fileSize - kWavHeaderSize));
  wire::writeLe32(header.data() + 4, static_cast<std::uint32_t>(fileSize - 8));
  return true;
}

}  // namespace recorder
