#include "app/driver.h"

#include <algorithm>
#include <array>

#include "assets/assets.h"
#include "browser/text_viewer.h"
#include "intro/colour_scroller.h"
#include "intro/font_scroller.h"
#include "intro/frame_counter.h"
#include "intro/line_wipe.h"
#include "screen/console.h"
#include "screen/palette_fader.h"
#include "screen/uncrunch.h"

namespace app {
namespace {

// The intro's schedule, by frame counter.
constexpr int32_t LastColourFrame = 810;
constexpr int32_t LineWipeFrame = 811;
constexpr int32_t FirstSlideFrame = 805;  // the slide runs while 804 < counter < 811
// Font-scroller frames have no delay of their own; this gives them one pace with or
// without sound.
constexpr uint16_t FontFrameMs = 20;

struct DriverState {
  int16_t LogoRow = 0;
  int16_t FontRow = 0;
  std::array<uint8_t, screen::ScreenBytes> GlyphBuffer{};
  std::array<uint8_t, screen::ScreenBytes> BlankBuffer{};
};

DriverState State;

void DrawLogo() {
  const int32_t frame = intro::FrameCounter();
  screen::Uncrunch(
      assets::LogoAnimation[static_cast<size_t>(frame % 8)],
      screen::TextScreen().subspan(static_cast<size_t>((State.LogoRow - 1) * screen::RowBytes)));
}

// Blanks the logo's top row with the blank rows below the screen's 24th, one row lower.
void SlideLogo() {
  screen::MoveCells(screen::CellOffset(1, 24), (State.LogoRow - 1) * screen::RowBytes,
                    3 * screen::RowBytes);
  ++State.LogoRow;
  screen::DelayMs(20);
}

void StartIntro() {
  screen::SetTextAttr(8);
  screen::ClearScreen();
  intro::ResetColourScroller();
  intro::ResetFontScroller();
  intro::SetColourTextLineCount(14);
  intro::SetFontTextLineCount(14);
  intro::SetFontCharHold(7);
  State.LogoRow = 3;
  State.FontRow = 3;
}

void RunIntroFrame() {
  State.GlyphBuffer = State.BlankBuffer;
  if (intro::FrameCounter() == LineWipeFrame) intro::RunLineWipe(State.FontRow);
  const bool fontFrame = intro::FrameCounter() > LastColourFrame;
  if (fontFrame) intro::StepFontScroller(State.FontRow, State.GlyphBuffer);
  if (intro::FrameCounter() <= LastColourFrame) {
    intro::StepColourScroller(assets::ColourScrollText, 16, 22, 8, 4, 12, 14, 15, 50, 15);
  }
  const int32_t frame = intro::FrameCounter();
  if (frame >= FirstSlideFrame && frame < LineWipeFrame) SlideLogo();
  DrawLogo();
  if (fontFrame) screen::DelayMs(FontFrameMs);
}

}  // namespace

void ZeroDriverState() {
  State = DriverState{};
}

void RunPresenter() {
  screen::CapturePalette();
  screen::HideCursor();
  StartIntro();
  do {
    RunIntroFrame();
  } while (!screen::KeyWaiting());
  screen::ReadKey();
  screen::FadeOut(5);
  do {
    browser::ViewTextFile();
  } while (!browser::ExitChosen());
  screen::SetTextAttr(7);
  screen::ClearScreen();
}

}  // namespace app
