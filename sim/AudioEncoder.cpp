/*
 * Turns interleaved stereo sums into records of variable-width difference codes, together with the
 * samples and WAV bytes expected back from them. Each record is cut into independent blocks; a bit
 * writer collects one block's codes, has its tail filled with random bits and is then copied into
 * the record. The sums actually coded, padding included, are gathered along the way and converted
 * to WAV bytes at the end. A separate generator makes repeatable test sweeps whose range suits the
 * rate code.
 */
#include "AudioEncoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>
#include <string>

#include "link/Wire.h"

namespace sim {
namespace {

constexpr int kMaxWidth = 31;
constexpr int kFieldBits = 5;                             // the f field
constexpr int kHeadBits = 6;                              // s and f
constexpr int kPairBudget = 2 * (kHeadBits + kMaxWidth);  // 74: the longest pair
constexpr int kBitsPerWord = 32;

// Appends codes to one block, most significant bit first, word by word.
class BlockWriter {
 public:
  // The size must be a multiple of 32 bits, because a partial last word would get no storage.
  explicit BlockWriter(std::size_t bits) : words_(bits / kBitsPerWord, 0), capacity_(bits) {}

  std::size_t left() const { return capacity_ - used_; }

  // The low `count` bits of `bits` (count at most 64).
  void put(std::uint64_t bits, int count) {
    if (count > kBitsPerWord) {  // keeps the accumulator below 64 bits
      // A 37-bit code goes in as its top 5 bits, then its low 32. With at most 31 bits pending,
      // the accumulator then holds at most 63.
      put(bits >> kBitsPerWord, count - kBitsPerWord);
      count = kBitsPerWord;
    }
    acc_ = (acc_ << count) | (bits & ((std::uint64_t{1} << count) - 1));
    pending_ += count;
    used_ += static_cast<std::size_t>(count);
    while (pending_ >= kBitsPerWord) {
      pending_ -= kBitsPerWord;
      // There is no bounds check here, so callers must not put more than left() bits.
      words_[word_++] = static_cast<std::uint32_t>(acc_ >> pending_);
    }
    acc_ &= (std::uint64_t{1} << pending_) - 1;
  }

  // Filling to the very end also completes the last word; storeLe() copies words_ only, so bits
  // still pending would be lost.
  void fillRandom(std::mt19937& random) {
    while (left() > 0) {
      const int count = static_cast<int>(std::min<std::size_t>(left(), kBitsPerWord));
      put(random(), count);
    }
  }

  void storeLe(std::uint8_t* out) const {
    for (std::size_t i = 0; i < words_.size(); ++i) wire::writeLe32(out + 4 * i, words_[i]);
  }

 private:
  std::vector<std::uint32_t> words_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::size_t word_ = 0;
  std::uint64_t acc_ = 0;
  int pending_ = 0;
};

}  // namespace

int smallestCodeWidth(std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  // Inverting a negative value turns its leading ones into zeros: 5 and -5 (inverted 4) both need
  // 3 bits, while 0 and -1 need none.
  return std::bit_width(value < 0 ? ~bits : bits);
}

std::size_t audioBlockBytes(std::uint8_t flags) {
  const bool sixteen = (flags & wire::kFlagSixteenBlocks) != 0;
  const bool halves = (flags & wire::kFlagTwoHalves) != 0;
  if (sixteen && halves) return 0;
  if (sixteen) return wire::kFileDataBytes / 16;
  if (halves) return wire::kFileDataBytes / 2;
  return wire::kFileDataBytes;
}

std::vector<std::uint8_t> wavSampleBytes(const std::vector<std::int32_t>& sums, int rateCode) {
  const std::size_t width = rateCode == 0 ? 3 : 4;
  std::vector<std::uint8_t> bytes(sums.size() * width);
  std::uint8_t* out = bytes.data();
  for (const std::int32_t sum : sums) {
    const auto bits = static_cast<std::uint32_t>(sum);
    // The shift is done unsigned, so negative sums keep their two's complement bytes: at rate 0,
    // -1 becomes 0xFFFFFFC0 and is written as C0 FF FF.
    const std::uint32_t sample = rateCode == 0 ? bits << 6 : bits;
    for (std::size_t i = 0; i < width; ++i) *out++ = static_cast<std::uint8_t>(sample >> (8 * i));
  }
  return bytes;
}

// Works in whole records, so the last one is completed with padding pairs in all its remaining
// blocks. Empty input gives no record at all.
EncodedAudio encodeAudio(const std::vector<std::int32_t>& sums, std::uint8_t flags,
                         const AudioEncoderOptions& options) {
  if (sums.size() % 2 != 0) throw std::invalid_argument("audio sums must come in pairs");
  const std::size_t blockBytes = audioBlockBytes(flags);
  if (blockBytes == 0) throw std::invalid_argument("flags set both block layouts");
  const std::size_t blocksPerRecord = wire::kFileDataBytes / blockBytes;

  EncodedAudio result;
  std::mt19937 random(options.seed);
  std::size_t valueIndex = 0;
  // Explicit widths take precedence over widestCodes until the list runs out; valueIndex therefore
  // counts padding values too.
  auto code = [&](BlockWriter& block, std::int32_t value) {
    int width = options.widestCodes ? kMaxWidth : smallestCodeWidth(value);
    if (valueIndex < options.widths.size()) {
      width = options.widths[valueIndex];
      // A narrower width would drop significant bits, and one above 31 would make the field
      // negative.
      if (width < smallestCodeWidth(value) || width > kMaxWidth) {
        throw std::invalid_argument("width " + std::to_string(width) + " cannot hold value " +
                                    std::to_string(value));
      }
    }
    ++valueIndex;
    const std::uint64_t sign = value < 0 ? 1 : 0;
    const auto field = static_cast<std::uint64_t>(kMaxWidth - width);
    const std::uint64_t magnitude =
        static_cast<std::uint32_t>(value) & ((std::uint64_t{1} << width) - 1);
    // Example: -5 at width 3 has sign 1, field 28 and low bits 011, giving the 9-bit code 1 11100
    // 011.
    block.put((((sign << kFieldBits) | field) << width) | magnitude, kHeadBits + width);
  };

  const std::size_t pairs = sums.size() / 2;
  std::size_t next = 0;
  while (next < pairs) {
    const std::size_t recordStart = result.data.size();
    // The record is addressed by offset, since growing the vector may move its bytes.
    result.data.resize(recordStart + wire::kFileDataBytes);
    for (std::size_t b = 0; b < blocksPerRecord; ++b) {
      BlockWriter block(blockBytes * 8);
      std::int32_t sumLeft = 0;
      std::int32_t sumRight = 0;
      // The test uses the longest possible pair, not the next one's real length, to stop exactly
      // where a decoder does. In a 256-byte block with widest codes, 27 pairs take 1998 of 2048
      // bits and 50 remain for the tail.
      while (block.left() >= static_cast<std::size_t>(kPairBudget)) {
        // Repeating the previous sums makes both differences 0 when the input has run out.
        std::int32_t left = sumLeft;
        std::int32_t right = sumRight;
        if (next < pairs) {
          left = sums[2 * next];
          right = sums[2 * next + 1];
          ++next;
        } else {
          ++result.paddingPairs;
        }
        // Differences wrap as the decoder's sums do.
        code(block, static_cast<std::int32_t>(static_cast<std::uint32_t>(left) -
                                              static_cast<std::uint32_t>(sumLeft)));
        code(block, static_cast<std::int32_t>(static_cast<std::uint32_t>(right) -
                                              static_cast<std::uint32_t>(sumRight)));
        // The sums restart at 0 in the next block, so its first pair carries full values and not
        // differences.
        sumLeft = left;
        sumRight = right;
        result.samples.push_back(left);
        result.samples.push_back(right);
      }
      block.fillRandom(random);
      block.storeLe(&result.data[recordStart + b * blockBytes]);
    }
  }
  result.wav = wavSampleBytes(result.samples, flags >> wire::kFlagRateShift);
  return result;
}

std::vector<std::int32_t> sineSweepWithNoise(std::size_t frames, int rateCode, std::uint32_t seed) {
  // Peak plus noise stays below 2^17 (rate 0) or 2^23 (rates 1 to 3).
  const bool narrow = rateCode == 0;
  // Worst cases are 121000 against 131072 and 7560000 against 8388608.
  const double peak = narrow ? 120000.0 : 7.5e6;
  const int noise = narrow ? 1000 : 60000;
  const double rate = 40960.0 * (rateCode + 1);
  const double low = 50.0;
  // Stays below half the sample rate, so the sweep does not alias: 16384 Hz at rate code 0.
  const double high = rate * 0.4;

  std::mt19937 random(seed);
  std::uniform_int_distribution<int> jitter(-noise, noise);
  std::vector<std::int32_t> sums(2 * frames);
  double phaseLeft = 0;
  double phaseRight = 0;
  // Avoids dividing by zero for a single frame.
  const double span = frames > 1 ? static_cast<double>(frames - 1) : 1.0;
  for (std::size_t i = 0; i < frames; ++i) {
    // Exponential sweeps: up on the left, down on the right.
    const double t = static_cast<double>(i) / span;
    const double up = low * std::pow(high / low, t);
    const double down = low * std::pow(high / low, 1.0 - t);
    // Adding up the phase step by step keeps the wave continuous while its frequency changes.
    phaseLeft += 2 * std::numbers::pi * up / rate;
    phaseRight += 2 * std::numbers::pi * down / rate;
    sums[2 * i] =
        static_cast<std::int32_t>(std::lround(peak * std::sin(phaseLeft))) + jitter(random);
    sums[2 * i + 1] =
        static_cast<std::int32_t>(std::lround(0.8 * peak * std::sin(phaseRight))) + jitter(random);
  }
  return sums;
}

}  // namespace sim
