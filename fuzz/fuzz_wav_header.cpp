// The WAV header for any flags and length, and its completion over streams of any size.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "link/Wire.h"
#include "recorder/FileStream.h"
#include "recorder/RecorderRecord.h"
#include "recorder/WavHeader.h"

// Byte 0 gives the flags and bytes 1 to 4 the length in units, little-endian; what follows is
// sample data and may be empty. A failed check traps, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 5) return 0;
  const std::uint8_t flags = input[0];
  const std::uint32_t units = wire::readLe32(input + 1);
  const auto h = recorder::wavHeader(flags, units);
  const std::uint32_t rate = wire::readLe32(h.data() + 24);
  const std::uint16_t align = wire::readLe16(h.data() + 32);
  if (std::memcmp(h.data(), "RIFF", 4) != 0 || std::memcmp(h.data() + 8, "WAVEfmt ", 8) != 0 ||
      std::memcmp(h.data() + 36, "data", 4) != 0)
    __builtin_trap();
  if (rate != recorder::sampleRate(flags) || rate % 40960 != 0 || rate / 40960 > 4)
    __builtin_trap();
  // Two channels of whole bytes: 24 bits per sample give an align of 2 * 24 / 8 = 6.
  if (wire::readLe32(h.data() + 28) != rate * align ||
      align != 2 * wire::readLe16(h.data() + 34) / 8)
    __builtin_trap();
  // Both sides wrap modulo 2^32, so huge unit counts compare equal too. 16 units give 4132, while
  // the data length is still 0.
  if (wire::readLe32(h.data() + 4) != units * 256u + 36u || wire::readLe32(h.data() + 40) != 0)
    __builtin_trap();

  recorder::FileStream stream(64);
  if (!recorder::WriteWavHeader(stream, flags, units)) __builtin_trap();
  stream.write(input + 5, size - 5);
  // Completion takes both lengths from the stream, not from units: 10 data bytes make 54 in all,
  // with 46 at offset 4 and 10 at offset 40.
  if (!recorder::completeWavHeader(stream)) __builtin_trap();
  const std::vector<std::uint8_t> out = stream.toVector();
  if (out.size() != 44 + size - 5 || wire::readLe32(out.data() + 4) != out.size() - 8 ||
      wire::readLe32(out.data() + 40) != size - 5 ||
      std::memcmp(out.data() + 44, input + 5, size - 5) != 0)
    __builtin_trap();
  return 0;
}
