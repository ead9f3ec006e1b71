// The fast audio decoder against the bit-by-bit reference: byte 0 is the recording flags, byte 1
// picks the fast stream's chunk size, the rest (zero-padded or cut to 4096 bytes) is the data.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "recorder/AudioDecoder.h"
#include "recorder/FileStream.h"
#include "recorder/RecorderRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t flags = input[0];
  // Exactly 4096 bytes on the heap: a read past the record is caught.
  auto data = std::make_unique<std::uint8_t[]>(4096);
  std::fill_n(data.get(), 4096, 0);
  std::copy_n(input + 2, std::min<std::size_t>(size - 2, 4096), data.get());

  recorder::FileStream fast(std::size_t{16} << (input[1] % 12)), slow(4096);
  std::uint32_t fastBytes = 0, slowBytes = 0;
  // A few bytes in front, as the WAV header stands before the samples.
  const std::uint8_t head[3] = {1, 2, 3};
  fast.write(head, input[1] % 4);
  slow.write(head, input[1] % 4);
  if (!recorder::DecodeAudioRecord(data.get(), flags, fast, fastBytes)) __builtin_trap();
  if (!recorder::DecodeAudioRecordBitwise(data.get(), flags, slow, slowBytes)) __builtin_trap();
  if (fastBytes != slowBytes || fast.toVector() != slow.toVector()) __builtin_trap();
  if (fastBytes > recorder::maxDecodedRecordBytes(flags)) __builtin_trap();
  if (fastBytes % recorder::bytesPerSample(flags) != 0) __builtin_trap();
  return 0;
}
