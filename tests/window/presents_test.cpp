// How often the window really presents (every update of the window counted, on the dummy
// driver): at most once a 70 Hz retrace, never for what would look the same, and the blink on
// its 16-retrace rhythm. (That the delays keep their time, window_measure shows.)

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <set>

#include "host/picture/renderer.h"
#include "host/window/window.h"
#include "pc/text_mode.h"
#include "support/window_presents.h"
#include "window_peer.h"

namespace window_test {
namespace {

using Cells = std::array<uint8_t, screen::ScreenBytes>;

Cells Blank() {
  Cells cells{};
  for (size_t offset = 0; offset < cells.size(); offset += 2) {
    cells[offset] = ' ';
    cells[offset + 1] = 7;
  }
  return cells;
}

class WindowPresents : public ::testing::Test {
 protected:
  void SetUp() override {
    UseDummyVideo();
    Host = host::OpenWindowHost();
    ASSERT_TRUE(Host);
    test_support::WindowPresents = 0;
  }

  // Sleeps through the schedule of delays the intro keeps, each a deadline after the last.
  void Delay(uint64_t us) {
    Deadline = (Deadline == 0 ? Host->NowUs() : Deadline) + us;
    Host->SleepUntilUs(Deadline);
  }

  std::unique_ptr<host::Host> Host;
  uint64_t Deadline = 0;
};

TEST_F(WindowPresents, AtMostOnceARetrace) {
  Cells cells = Blank();
  // From a retrace after the one that showed the window's first black.
  const uint64_t firstRetrace = host::RetraceAt(Host->NowUs()) + 1;
  Host->SleepUntilUs(host::RetraceStartUs(firstRetrace));
  // The retraces in which new cells surely came (the clock read the same retrace on both
  // sides of the call): each of them shows them, whatever the load makes of the schedule.
  std::set<uint64_t> newCellsIn;
  // A frame every 2 ms for half a second, as a fast fade would give.
  for (int frame = 0; frame < 250; ++frame) {
    cells[0] = uint8_t('A' + frame % 26);  // no two frames look the same
    cells[2] = uint8_t('A' + frame / 26);
    const uint64_t before = host::RetraceAt(Host->NowUs());
    ASSERT_TRUE(Host->Present(cells, screen::StartupPalette()));
    if (host::RetraceAt(Host->NowUs()) == before) newCellsIn.insert(before);
    Delay(2000);
  }
  const uint64_t retraces = host::RetraceAt(Host->NowUs()) - firstRetrace + 1;
  EXPECT_LE(test_support::WindowPresents, int(retraces));
  EXPECT_GE(test_support::WindowPresents, int(newCellsIn.size())) << "frames at the retraces";
}

TEST_F(WindowPresents, NothingForWhatLooksTheSame) {
  Cells cells = Blank();
  screen::Palette palette = screen::StartupPalette();
  ASSERT_TRUE(Host->Present(cells, palette));
  Delay(50'000);
  EXPECT_EQ(test_support::WindowPresents, 0) << "blank cells on the black the window opens with";
  // The start-up fade of that black screen: the foreground the spaces never show, 63 steps.
  for (int step = 0; step < 63; ++step) {
    for (uint8_t& component : palette)
      if (component > 0) --component;
    ASSERT_TRUE(Host->Present(cells, palette));
    Delay(1000);
  }
  // A colour no cell uses, and a space's foreground.
  palette[screen::PaletteEntryOf(12) * 3] = 63;
  ASSERT_TRUE(Host->Present(cells, palette));
  cells[1] = 0x0C;
  ASSERT_TRUE(Host->Present(cells, palette));
  Delay(50'000);
  EXPECT_EQ(test_support::WindowPresents, 0);
  cells[0] = 'x';  // now the foreground shows
  ASSERT_TRUE(Host->Present(cells, palette));
  Delay(50'000);
  EXPECT_EQ(test_support::WindowPresents, 1);
}

TEST_F(WindowPresents, BlinkFlipsEverySixteenRetracesAndNothingBetween) {
  Cells cells = Blank();
  cells[0] = 'B';
  cells[1] = 0x87;
  // Start just after a flip to the phase that shows the glyph, so that this present is seen
  // and the count below does not depend on where in a phase we are.
  uint64_t flipUs = host::NextBlinkFlipUs(Host->NowUs());
  if (!host::BlinkPhaseOn(flipUs)) flipUs = host::NextBlinkFlipUs(flipUs);
  Host->SleepUntilUs(flipUs + 2000);
  ASSERT_TRUE(Host->Present(cells, screen::StartupPalette()));
  const int first = test_support::WindowPresents;
  EXPECT_EQ(first, 1);
  const uint64_t startUs = Host->NowUs();
  host::Key key;
  // 1.6 s: seven phases of 16 retraces, half in delays, half in a key wait.
  Host->SleepUntilUs(startUs + 800'000);
  while (Host->NowUs() < startUs + 1'600'000)
    Host->PollKey(key, int((startUs + 1'600'000 - Host->NowUs()) / 1000) + 1);
  EXPECT_EQ(test_support::WindowPresents - first, 7);
}

}  // namespace
}  // namespace window_test
