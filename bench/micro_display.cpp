#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "display/ScanGeometry.h"

namespace {

// One scan column as it arrives: 480 device pixels drawn into the 810 x 490 display image.
void BM_DrawColumn(benchmark::State& state) {
  constexpr std::size_t kBytesPerLine = 2432;  // 810 * 3 rounded up to 4, QImage's RGB888 rows
  std::vector<std::uint8_t> image(kBytesPerLine * display::kImageHeight);
  std::vector<std::uint8_t> column(480);
  for (std::size_t i = 0; i < column.size(); ++i) column[i] = static_cast<std::uint8_t>(i * 13);
  int x = 0;
  for (auto _ : state) {
    display::drawColumn(image.data(), kBytesPerLine, display::kImageWidth, display::kImageHeight,
                        display::kBorder + x, display::kBorder, column.data(), 480);
    x = (x + 1) % 800;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 480);
}
BENCHMARK(BM_DrawColumn);

}  // namespace
