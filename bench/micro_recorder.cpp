#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "link/Wire.h"
#include "recorder/AudioDecoder.h"
#include "recorder/FileStream.h"
#include "recorder/RecorderRecord.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr int kRecords = 64;  // 256 KiB of compressed input per iteration

// A small encoder for realistic input: a sine sweep with noise on both channels, coded as the
// device does (minimal widths, both sums restarting at every block, pairs while 74 bits remain).
class SweepEncoder {
 public:
  Bytes record(std::uint8_t flags) {
    const recorder::AudioBlockLayout layout = recorder::audioBlockLayout(flags);
    Bytes data(wire::kFileDataBytes, 0);
    for (int b = 0; b < layout.blocks; ++b) {
      bit_ = 0;
      block_ = data.data() + b * layout.blockBytes;
      std::int64_t budget = static_cast<std::int64_t>(layout.blockBytes) * 8;
      std::int32_t sums[2] = {0, 0};
      while (budget >= 74) {
        // 50 Hz rising to about 5 kHz over 8 s at 40960 Hz, then again.
        const double phase = 2 * std::numbers::pi * (50.0 * t_ + 0.5 * 0.015 * t_ * t_) / 40960;
        const std::int32_t samples[2] = {
            static_cast<std::int32_t>(20000 * std::sin(phase)) + noise_(rng_),
            static_cast<std::int32_t>(20000 * std::sin(phase + 1.0)) + noise_(rng_)};
        for (int ch = 0; ch < 2; ++ch) {
          budget -= code(samples[ch] - sums[ch]);
          sums[ch] = samples[ch];
        }
        t_ = (t_ + 1) % (40960 * 8);
      }
    }
    return data;
  }

 private:
  int code(std::int32_t v) {
    const int width = std::bit_width(static_cast<std::uint32_t>(v < 0 ? ~v : v));
    put(v < 0 ? 1 : 0, 1);
    put(static_cast<std::uint32_t>(31 - width), 5);
    put(static_cast<std::uint32_t>(v), width);
    return 6 + width;
  }
  void put(std::uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i, ++bit_)
      if ((value >> i) & 1) block_[(bit_ / 32) * 4 + 3 - (bit_ % 32) / 8] |= 0x80 >> (bit_ % 8);
  }

  std::uint8_t* block_ = nullptr;
  std::size_t bit_ = 0;
  long t_ = 0;
  std::mt19937 rng_{1};
  std::uniform_int_distribution<int> noise_{-40, 40};
};

std::vector<Bytes> sweepRecords(std::uint8_t flags) {
  SweepEncoder encoder;
  std::vector<Bytes> records;
  for (int i = 0; i < kRecords; ++i) records.push_back(encoder.record(flags));
  return records;
}

// All-zero data: every code has f = 0, the widest (37 bits).
std::vector<Bytes> widestRecords() { return std::vector<Bytes>(kRecords, Bytes(4096, 0)); }

template <bool kFast>
void decode(benchmark::State& state, const std::vector<Bytes>& records, std::uint8_t flags) {
  recorder::FileStream stream;
  std::uint32_t decoded = 0;
  for (auto _ : state) {
    stream.truncate(0);  // keeps the memory: the decoder alone is measured
    for (const Bytes& r : records) {
      if constexpr (kFast)
        recorder::DecodeAudioRecord(r.data(), flags, stream, decoded);
      else
        recorder::DecodeAudioRecordBitwise(r.data(), flags, stream, decoded);
    }
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(state.iterations() * kRecords * 4096);
  state.counters["bits/code"] =
      static_cast<double>(kRecords) * 4096 * 8 / (stream.size() / recorder::bytesPerSample(flags));
}

// Argument: the recording flags (0x00 one block, 0x01 two, 0x04 sixteen; 0x40 = 32-bit samples):
// every layout at both sample sizes.
void BM_DecodeSweep(benchmark::State& state) {
  const auto flags = static_cast<std::uint8_t>(state.range(0));
  decode<true>(state, sweepRecords(flags), flags);
}
void BM_DecodeSweepBitwise(benchmark::State& state) {
  const auto flags = static_cast<std::uint8_t>(state.range(0));
  decode<false>(state, sweepRecords(flags), flags);
}
void BM_DecodeWidest(benchmark::State& state) {
  decode<true>(state, widestRecords(), static_cast<std::uint8_t>(state.range(0)));
}
void BM_DecodeWidestBitwise(benchmark::State& state) {
  decode<false>(state, widestRecords(), static_cast<std::uint8_t>(state.range(0)));
}
BENCHMARK(BM_DecodeSweep)->Arg(0x00)->Arg(0x01)->Arg(0x04)->Arg(0x40)->Arg(0x41)->Arg(0x44);
BENCHMARK(BM_DecodeSweepBitwise)->Arg(0x00);
BENCHMARK(BM_DecodeWidest)->Arg(0x00)->Arg(0x01)->Arg(0x04)->Arg(0x40);
BENCHMARK(BM_DecodeWidestBitwise)->Arg(0x00);

}  // namespace
