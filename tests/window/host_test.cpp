// The window host's own rules: what a present reports, the end, one window at a time, where
// the picture goes in the window, and the blink's clock.

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/picture/renderer.h"
#include "host/window/window.h"
#include "pc/text_mode.h"
#include "window_peer.h"

namespace window_test {
namespace {

using Cells = std::array<uint8_t, screen::ScreenBytes>;

std::unique_ptr<host::Host> OpenDummy() {
  UseDummyVideo();
  return host::OpenWindowHost();
}

TEST(WindowPresent, ReportsWhetherAnythingChanged) {
  std::unique_ptr<host::Host> host = OpenDummy();
  ASSERT_TRUE(host);
  Cells cells{};
  screen::Palette palette = screen::StartupPalette();
  EXPECT_TRUE(host->Present(cells, palette)) << "the first present";
  EXPECT_FALSE(host->Present(cells, palette)) << "the same again";
  cells[screen::CellOffset(80, 25)] = 'x';
  EXPECT_TRUE(host->Present(cells, palette)) << "one cell";
  palette[screen::PaletteEntryOf(7) * 3] = 0;
  EXPECT_TRUE(host->Present(cells, palette)) << "one palette entry";
  palette[255 * 3 + 2] = 63;
  EXPECT_TRUE(host->Present(cells, palette)) << "an entry no colour shows";
  EXPECT_FALSE(host->Present(cells, palette)) << "the same again";
}

TEST(WindowEnd, ClosesTheWindowAndRepeatsTheReportOnce) {
  std::unique_ptr<host::Host> host = OpenDummy();
  ASSERT_TRUE(host);
  const Cells cells{};
  ASSERT_TRUE(host->Present(cells, screen::StartupPalette()));
  testing::internal::CaptureStderr();
  SDL_Event press = KeyDown(SDLK_SPACE);
  SDL_PushEvent(&press);  // the report waits for a key
  host->Restore("Runtime error 002 at 0000:0000.");
  host->Restore("^C");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Runtime error 002 at 0000:0000.\n");
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "the window and the video are gone";
  host::Key key;
  EXPECT_FALSE(host->PollKey(key, 0));
  Cells other{};
  other[0] = 'x';
  EXPECT_FALSE(host->Present(other, screen::StartupPalette()));
}

struct DismissCase {
  const char* Name;
  std::vector<SDL_Event> Before;  // taken by the program before it ended
  std::vector<SDL_Event> Later;   // 300 ms into the end
  bool Waits;
};

// An early end's report stays until a key or the close button; a closed window or a signal
// (both come as SDL's quit) ends at once, and keys typed before the end do not count.
TEST(WindowEnd, AReportStaysUntilAKeyOrTheClose) {
  const DismissCase cases[] = {
      {"a key", {}, {KeyDown(SDLK_RETURN)}, true},
      {"the close button", {}, {Quit()}, true},
      {"a modifier, then a key", {}, {KeyDown(SDLK_LCTRL), KeyDown(SDLK_x)}, true},
      {"a key typed before the end", {KeyDown(SDLK_a)}, {KeyDown(SDLK_b)}, true},
      {"closed before the end", {Quit()}, {}, false},
  };
  for (const DismissCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<host::Host> host = OpenDummy();
    ASSERT_TRUE(host);
    for (SDL_Event event : c.Before) SDL_PushEvent(&event);
    host::Key key;
    while (host->PollKey(key, 0)) {
    }
    testing::internal::CaptureStderr();
    // Timed from before the thread starts: the wait can be no shorter than its sleep.
    const auto start = std::chrono::steady_clock::now();
    std::thread later([&c] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      for (SDL_Event event : c.Later) SDL_PushEvent(&event);
    });
    host->Restore("^C");
    const auto took = std::chrono::steady_clock::now() - start;
    later.join();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "^C\n");
    if (c.Waits) {
      EXPECT_GE(took, std::chrono::milliseconds(300));
    } else {
      EXPECT_LT(took, std::chrono::milliseconds(300));
    }
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  }
}

TEST(WindowEnd, NoReportNoOutput) {
  std::unique_ptr<host::Host> host = OpenDummy();
  ASSERT_TRUE(host);
  testing::internal::CaptureStderr();
  host->Restore("");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(WindowOpen, OneAtATime) {
  std::unique_ptr<host::Host> first = OpenDummy();
  ASSERT_TRUE(first);
  std::string failure;
  EXPECT_FALSE(host::OpenWindowHost(&failure));
  EXPECT_NE(failure, "");
  first.reset();
  EXPECT_TRUE(host::OpenWindowHost()) << "free again once the first is gone";
}

// SDL would fall back to a window nobody sees; the program must hear that there is none, so
// it can use the terminal or say why it cannot start.
TEST(WindowOpen, NoDisplayNoWindow) {
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", ":65000", 1);  // nobody listens there
  std::string failure;
  EXPECT_FALSE(host::OpenWindowHost(&failure));
  EXPECT_NE(failure, "");
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  unsetenv("DISPLAY");
  EXPECT_TRUE(OpenDummy()) << "a failed open leaves nothing behind";
}

struct FitCase {
  int AreaWidth, AreaHeight;
  host::ViewRect View;
};

TEST(WindowView, FourByThreeCentredInTheArea) {
  const FitCase cases[] = {
      {960, 720, {0, 0, 960, 720}},  // the default window: all of it
      {1280, 960, {0, 0, 1280, 960}},
      {1280, 720, {160, 0, 960, 720}},  // wide: bars left and right
      {960, 1000, {0, 140, 960, 720}},  // tall: bars above and below
      {1920, 1080, {240, 0, 1440, 1080}},
      {720, 400, {93, 0, 533, 400}},  // 720 x 400 itself is too wide for 4:3
      {1, 1, {0, 0, 1, 0}},
      {0, 0, {0, 0, 0, 0}},
      {-5, 10, {0, 5, 0, 0}},  // no width: nothing to show
  };
  for (const FitCase& c : cases) {
    const host::ViewRect view = host::FitView(c.AreaWidth, c.AreaHeight);
    SCOPED_TRACE(std::to_string(c.AreaWidth) + " x " + std::to_string(c.AreaHeight));
    EXPECT_EQ(view.X, c.View.X);
    EXPECT_EQ(view.Y, c.View.Y);
    EXPECT_EQ(view.Width, c.View.Width);
    EXPECT_EQ(view.Height, c.View.Height);
  }
}

// 16 frames of 70 Hz: 228571.4 us a phase, 7 phases in exactly 1.6 s.
TEST(WindowBlink, FlipsEverySixteenRetraces) {
  struct Case {
    uint64_t NowUs;
    bool PhaseOn;
    uint64_t NextFlipUs;
  };
  const Case cases[] = {
      {0, true, 228'572},
      {228'571, true, 228'572},
      {228'572, false, 457'143},
      {457'142, false, 457'143},
      {457'143, true, 685'715},
      {1'599'999, true, 1'600'000},
      {1'600'000, false, 1'828'572},
      {3'200'000, true, 3'428'572},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.NowUs);
    EXPECT_EQ(host::BlinkPhaseOn(c.NowUs), c.PhaseOn);
    EXPECT_EQ(host::NextBlinkFlipUs(c.NowUs), c.NextFlipUs);
  }
  // Counted over a long run the rate holds: 70 / 16 flips a second.
  int flips = 0;
  for (uint64_t t = host::NextBlinkFlipUs(0); t <= 16'000'000; t = host::NextBlinkFlipUs(t))
    ++flips;
  EXPECT_EQ(flips, 70);
}

}  // namespace
}  // namespace window_test
