#include "recorder/AudioDecoder.h"

#include <bit>
#include <cstring>

#include "link/Wire.h"
#include "recorder/RecorderRecord.h"

namespace recorder {

namespace {

// Twice the longest code (6 + 31 bits): while this many bits are left, a whole left/right pair
// fits, so a block's reads never leave it.
constexpr int kPairBudget = 74;
constexpr unsigned kShortestCode = 6;

// The most pairs a block of `bits` bits can yield: every pair takes at least 12 bits, and a pair
// starts only while 74 bits remain.
std::size_t maxPairs(std::size_t bits) {
  constexpr std::size_t kBudget = kPairBudget;
  return bits < kBudget ? 0 : (bits - kBudget) / (2 * kShortestCode) + 1;
}

// One store of four bytes, least significant first: the byte stores of wire::writeLe32 stay four
// stores in this loop.
inline void storeLe32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big)
    v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  std::memcpy(p, &v, sizeof v);
}

template <int kBytes>
inline std::uint8_t* putSample(std::uint8_t* out, std::uint32_t sum) {
  if constexpr (kBytes == 3) {
    // All four bytes are stored; the fourth is overwritten by the next sample or lies in the
    // one spare byte behind the record's space.
    storeLe32(out, sum << 6);
    return out + 3;
  } else {
    storeLe32(out, sum);
    return out + 4;
  }
}

// The codes of one block. The buffer holds `count_` unread bits at its top; when it holds fewer
// than 32, one word is added, so that every code of up to 32 bits is then whole in it, and the
// rarer 33-to-37-bit ones take a second word halfway.
// No load leaves the block: a code is read only with at least 37 bits of budget left (74 before
// a left value, minus at most 37 for it before the right one), and the budget is the buffered
// bits plus the unloaded words; so while fewer than 32 bits (or fewer than the code needs) are
// buffered, at least one word is still unloaded.
class BlockReader {
 public:
  BlockReader(const std::uint8_t* block, std::size_t blockBytes)
      : next_(block), budget_(static_cast<std::int64_t>(blockBytes) * 8) {}

  // The pair budget: while it holds, the next pair of codes lies inside the block.
  bool pairFollows() const { return budget_ >= kPairBudget; }

  std::uint32_t value() {
    if (count_ < 32) load();
    const auto f = static_cast<unsigned>((bits_ << 1) >> 59);
    const unsigned width = 31 - f;
    const unsigned length = kShortestCode + width;
    const auto sign = static_cast<std::uint32_t>(bits_ >> 63);
    std::uint32_t magnitude;
    if (length <= count_) [[likely]] {
      magnitude = static_cast<std::uint32_t>(((bits_ << kShortestCode) >> 32) >> (32 - width));
      bits_ <<= length;
      count_ -= length;
    } else {
      bits_ <<= kShortestCode;  // count_ was 32..36: now at most 30
      count_ -= kShortestCode;
      load();
      magnitude = static_cast<std::uint32_t>((bits_ >> 32) >> (32 - width));
      bits_ <<= width;
      count_ -= width;
    }
    budget_ -= length;
    return magnitude - (sign << width);
  }

 private:
  void load() {  // count_ < 32
    bits_ |= std::uint64_t{wire::readLe32(next_)} << (32 - count_);
    next_ += 4;
    count_ += 32;
  }

  const std::uint8_t* next_;
  std::uint64_t bits_ = 0;
  unsigned count_ = 0;  // 0..63
  std::int64_t budget_;
};

// Decodes one block into out and returns the end of what it wrote.
template <int kBytes>
std::uint8_t* decodeBlock(const std::uint8_t* block, std::size_t blockBytes, std::uint8_t* out) {
  BlockReader reader(block, blockBytes);
  std::uint32_t left = 0, right = 0;
  while (reader.pairFollows()) {
    left += reader.value();
    out = putSample<kBytes>(out, left);
    right += reader.value();
    out = putSample<kBytes>(out, right);
  }
  return out;
}

template <int kBytes>
std::size_t decodeRecord(const std::uint8_t* data, AudioBlockLayout layout, std::uint8_t* out) {
  std::uint8_t* p = out;
  for (int b = 0; b < layout.blocks; ++b)
    p = decodeBlock<kBytes>(data + b * layout.blockBytes, layout.blockBytes, p);
  return static_cast<std::size_t>(p - out);
}

// Reads single bits from one block, most significant bit of each little-endian word first.
class BitReader {
 public:
  explicit BitReader(const std::uint8_t* block) : block_(block) {}
  std::uint32_t bits(unsigned n) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < n; ++i, ++position_) {
      const std::uint32_t word = wire::readLe32(block_ + (position_ / 32) * 4);
      v = (v << 1) | ((word >> (31 - position_ % 32)) & 1);
    }
    return v;
  }

 private:
  const std::uint8_t* block_;
  std::size_t position_ = 0;
};

}  // namespace

AudioBlockLayout audioBlockLayout(std::uint8_t flags) {
  if (flags & wire::kFlagSixteenBlocks) return {16, wire::kFileDataBytes / 16};
  if (flags & wire::kFlagTwoHalves) return {2, wire::kFileDataBytes / 2};
  return {1, wire::kFileDataBytes};
}

std::size_t maxDecodedRecordBytes(std::uint8_t flags) {
  const AudioBlockLayout layout = audioBlockLayout(flags);
  return static_cast<std::size_t>(layout.blocks) * maxPairs(layout.blockBytes * 8) * 2 *
         static_cast<std::size_t>(bytesPerSample(flags));
}

bool DecodeAudioRecord(const std::uint8_t* data, std::uint8_t flags, FileStream& out,
                       std::uint32_t& decodedBytes) {
  const AudioBlockLayout layout = audioBlockLayout(flags);
  // One spare byte: a 3-byte sample is stored as a whole 32-bit word.
  std::uint8_t* space = out.appendSpace(maxDecodedRecordBytes(flags) + 1);
  if (space == nullptr) return false;
  const std::size_t n = bytesPerSample(flags) == 3 ? decodeRecord<3>(data, layout, space)
                                                   : decodeRecord<4>(data, layout, space);
  if (!out.commit(n)) return false;
  decodedBytes += static_cast<std::uint32_t>(n);
  return true;
}

bool DecodeAudioRecordBitwise(const std::uint8_t* data, std::uint8_t flags, FileStream& out,
                              std::uint32_t& decodedBytes) {
  const AudioBlockLayout layout = audioBlockLayout(flags);
  const int sampleBytes = bytesPerSample(flags);
  for (int b = 0; b < layout.blocks; ++b) {
    BitReader reader(data + b * layout.blockBytes);
    std::int64_t budget = static_cast<std::int64_t>(layout.blockBytes) * 8;
    std::uint32_t sums[2] = {0, 0};
    int channel = 0;
    while (budget >= kPairBudget || channel == 1) {
      const std::uint32_t sign = reader.bits(1);
      const unsigned width = 31 - reader.bits(5);
      const std::uint32_t magnitude = reader.bits(width);
      const std::uint32_t v = sign ? magnitude - (std::uint32_t{1} << width) : magnitude;
      sums[channel] += v;
      std::uint8_t sample[4];
      wire::writeLe32(sample, sampleBytes == 3 ? sums[channel] * 64 : sums[channel]);
      if (!out.write(sample, static_cast<std::size_t>(sampleBytes))) return false;
      decodedBytes += static_cast<std::uint32_t>(sampleBytes);
      channel ^= 1;
      budget -= 6 + width;
    }
  }
  return true;
}

}  // namespace recorder
