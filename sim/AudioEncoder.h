// The device's audio encoder: turns two channels of sample sums into the compressed data of an
// audio recording, and says exactly what a correct decoder must make of it. Written apart from
// the program's decoder, so that a round trip through both proves the decoder.
//
// The code: every value is the difference between a channel's new sum and its previous sum
// (32-bit, wrapping), written as a sign bit s, a 5-bit field f (width W = 31 - f) and the low W
// bits of the value, most significant bit first; the bits run from bit 31 to bit 0 of 32-bit
// little-endian words. Values alternate left, right. A record's 4096 bytes are split into blocks
// (by the flags) that each start with both sums at 0; a decoder reads another pair only while at
// least 74 bits of the block are unread, so the encoder writes pairs for as long as that holds,
// adds padding pairs (value 0) when the input has run out, and fills the unread tail of every
// block with random bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

struct AudioEncoderOptions {
  // Every value, padding included, written with W = 31 (37-bit codes): the most work for a
  // decoder, for benchmarks.
  bool widestCodes = false;
  // Widths for the first values in stream order (left, right, …; padding included), to rebuild a
  // known bit stream. Each must be at least smallestCodeWidth(value) and at most 31.
  std::vector<int> widths;
  // Seeds the random tail bits of the blocks.
  std::uint32_t seed = 0x7A11u;
};

struct EncodedAudio {
  std::vector<std::uint8_t> data;     // the recording's data bytes, a multiple of 4096
  std::vector<std::int32_t> samples;  // the sums a correct decoder yields, interleaved left,
                                      // right, padding pairs included
  std::vector<std::uint8_t> wav;      // the sample bytes it writes behind the WAV header
  std::size_t paddingPairs = 0;       // pairs the encoder added after the input ran out
};

// Interleaved sums (left, right, left, right …; an even count) to a recording's data. Uses the
// block layout (bit 0: two blocks, bit 2: sixteen, neither: one) and the rate code (bits 6 and 7)
// of `flags`. Throws std::invalid_argument for an odd count, for flags with both bits 0 and 2 set,
// and for a width in options.widths that cannot hold its value.
EncodedAudio encodeAudio(const std::vector<std::int32_t>& sums, std::uint8_t flags,
                         const AudioEncoderOptions& options = {});

// The smallest W for which the value fits W + 1 bits in two's complement (0 to 31).
int smallestCodeWidth(std::int32_t value);

// Bytes of one independent block for these flags: 4096, 2048 or 256 (0 when bits 0 and 2 are
// both set: no layout is defined for that).
std::size_t audioBlockBytes(std::uint8_t flags);

// The WAV sample bytes of these sums at this rate code: rate 0 writes the sum times 64, low 24
// bits, 3 bytes little-endian; rates 1 to 3 write the sum itself, 4 bytes little-endian.
std::vector<std::uint8_t> wavSampleBytes(const std::vector<std::int32_t>& sums, int rateCode);

// Realistic interleaved stereo sums for `frames` frames at the rate code's sample rate: two
// sine sweeps in opposite directions with a little noise. They fit 18 bits at rate code 0 (so
// that the 24-bit output is exact) and 24 bits at rate codes 1 to 3.
std::vector<std::int32_t> sineSweepWithNoise(std::size_t frames, int rateCode,
                                             std::uint32_t seed = 1);

}  // namespace sim
