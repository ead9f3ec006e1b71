/*
 * Times the cutting of a firmware file into upload blocks, one block per iteration. The four
 * registered benchmarks only pick the upload kind and whether a block is returned or written into
 * a reused buffer. They share one loop, which starts a new sequencer when the current one runs
 * out.
 */
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "firmware/BlockBuilder.h"

namespace {

// A file large enough that the timed loop rarely restarts the upload.
std::vector<std::uint8_t> testFile() {
  std::vector<std::uint8_t> file(1 << 20);
  // The cast keeps the low eight bits: i = 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7);
  return file;
}

template <bool kIntoBuffer>
void buildBlocks(benchmark::State& state, firmware::UploadKind kind) {
  const auto file = testFile();
  auto seq = std::make_unique<firmware::BlockSequencer>(kind, file, "VOZORE_V09.ZQP");
  // Sized for the larger software block; a 257-byte LAN block fits too.
  std::array<std::uint8_t, 320> buffer{};
  for (auto _ : state) {
    if (seq->finished()) {
      // Keeps the sequencer's construction out of the measured time.
      state.PauseTiming();
      seq = std::make_unique<firmware::BlockSequencer>(kind, file, "VOZORE_V09.ZQP");
      state.ResumeTiming();
    }
    if constexpr (kIntoBuffer) {
      benchmark::DoNotOptimize(seq->nextInto(buffer));
      // Makes the compiler treat the buffer's contents as read, so the writes stay.
      benchmark::ClobberMemory();
    } else {
      auto block = seq->next();
      benchmark::DoNotOptimize(block.bytes.data());
    }
  }
}

// 320-byte software data blocks (the three 5-byte name blocks recur once per MiB of file).
void BM_SoftwareBlock(benchmark::State& state) {
  buildBlocks<false>(state, firmware::UploadKind::Software);
}
void BM_SoftwareBlockIntoBuffer(benchmark::State& state) {
  buildBlocks<true>(state, firmware::UploadKind::Software);
}
// 257-byte LAN-driver blocks.
void BM_LanBlock(benchmark::State& state) { buildBlocks<false>(state, firmware::UploadKind::Lan); }
void BM_LanBlockIntoBuffer(benchmark::State& state) {
  buildBlocks<true>(state, firmware::UploadKind::Lan);
}
BENCHMARK(BM_SoftwareBlock);
BENCHMARK(BM_SoftwareBlockIntoBuffer);
BENCHMARK(BM_LanBlock);
BENCHMARK(BM_LanBlockIntoBuffer);

}  // namespace
