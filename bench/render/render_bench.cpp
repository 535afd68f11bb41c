// The cell renderer draws the whole screen for every frame the window presents.

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

#include "host/picture/renderer.h"
#include "pc/text_mode.h"

namespace {

void RenderFullScreen(benchmark::State& state) {
  std::array<uint8_t, screen::ScreenBytes> cells;
  for (int i = 0; i < screen::ScreenBytes; i += 2) {
    cells[i] = static_cast<uint8_t>(i * 7);  // every code, line drawing included
    cells[i + 1] = static_cast<uint8_t>(i * 13);
  }
  const screen::Palette palette = screen::StartupPalette();
  std::vector<uint8_t> pixels(host::ImageBytes);
  for (auto _ : state) {
    host::RenderCells(cells, palette, host::VgaFont, true, host::Image(pixels));
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(RenderFullScreen);

}  // namespace
