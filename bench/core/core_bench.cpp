// The decoder runs every intro frame on a logo image of about 700 bytes, and in the font
// scroller's frames on a glyph too; a plain copy of a whole screen in the same run shows what
// that costs next to moving 4000 bytes. Then one pass of the intro's frame loop in each phase,
// on the headless host (its delays take no time).

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "app/driver.h"
#include "assets/assets.h"
#include "host/headless/headless.h"
#include "intro/frame_counter.h"
#include "screen/console.h"
#include "screen/uncrunch.h"

namespace {

using Cells = std::array<uint8_t, screen::ScreenBytes>;

void UncrunchLogo(benchmark::State& state) {
  Cells cells{};
  const auto destination = std::span<uint8_t>(cells).subspan(screen::CellOffset(1, 3));
  size_t image = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    screen::Uncrunch(assets::LogoAnimation[image], destination);
    benchmark::DoNotOptimize(cells.data());
    benchmark::ClobberMemory();
    bytes += assets::LogoAnimation[image].size();
    image = (image + 1) % assets::LogoAnimation.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(UncrunchLogo);

// The glyphs of the font scroll text's characters in turn, into the glyph buffer.
void UncrunchGlyph(benchmark::State& state) {
  std::vector<screen::CrunchedImage> glyphs;
  for (const std::string_view line : assets::FontScrollText) {
    for (const char c : line) {
      const screen::CrunchedImage glyph = assets::GlyphFor(static_cast<uint8_t>(c));
      if (!glyph.empty()) glyphs.push_back(glyph);
    }
  }
  Cells buffer{};
  size_t glyph = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    screen::Uncrunch(glyphs[glyph], buffer);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
    bytes += glyphs[glyph].size();
    glyph = (glyph + 1) % glyphs.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(UncrunchGlyph);

void CopyScreen(benchmark::State& state) {
  Cells from{};
  Cells to{};
  for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<uint8_t>(i);
  for (auto _ : state) {
    benchmark::DoNotOptimize(from.data());
    std::memcpy(to.data(), from.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * screen::ScreenBytes);
}
BENCHMARK(CopyScreen);

// Passes of the frame loop, each started at the given frame counter: 100 for the colour
// scroller, 811 for the line wipe with the first font step, 900 for the font scroller.
void IntroPass(benchmark::State& state, int32_t frame) {
  // Virtual time runs on with every delay; the host's limit lies far beyond any run.
  host::HeadlessHost host({}, uint64_t{1} << 40);
  screen::StartConsole(host);
  app::StartIntro();
  for (auto _ : state) {
    intro::SetFrameCounter(frame);
    app::RunIntroFrame();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(IntroPass, ColourScroller, 100);
BENCHMARK_CAPTURE(IntroPass, LineWipe, 811);
BENCHMARK_CAPTURE(IntroPass, FontScroller, 900);

}  // namespace
