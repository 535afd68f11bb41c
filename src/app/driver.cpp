#include "app/driver.h"

#include <algorithm>
#include <array>

#include "assets/assets.h"
#include "browser/file_menu.h"
#include "browser/text_viewer.h"
#include "intro/colour_scroller.h"
#include "intro/font_scroller.h"
#include "intro/frame_counter.h"
#include "intro/line_wipe.h"
#include "music/music_control.h"
#include "screen/console.h"
#include "screen/palette_fader.h"
#include "screen/uncrunch.h"

namespace app {
namespace {

constexpr int32_t FirstSlideFrame = 805;  // the slide runs while 804 < counter < 811
// A frame's pause when no sound plays. Font-scroller frames have no delay of their own, so
// with sound they get the same pause: phase 2 runs at one pace with or without sound.
constexpr uint16_t FramePauseMs = 20;
// The logo: eight animation frames drawn from row 3; sliding moves it a row each 20 ms.
constexpr int LogoFrames = 8;
constexpr int16_t LogoTopRow = 3;
constexpr uint16_t SlideStepMs = 20;
// Rows 24 to 26 (the row after the screen included), copied a row lower over the logo.
constexpr uint8_t BlankRowsFrom = 24;
constexpr int BlankRowsCopied = 3;
// The intro's screen: dark grey on black, the scroll texts of 14 lines, the font scroller's
// glyphs held 7 frames each from row 3.
constexpr uint8_t IntroAttr = 8;
constexpr int16_t ScrollTextLines = 14;
constexpr int16_t FontCharHoldFrames = 7;
constexpr int16_t FontTopRow = 3;
// The colour scroller: a 50-character window at column 16 of row 22, its ends ramping
// through dark grey, red, light red and yellow to a white centre, 15 ms a frame.
constexpr uint8_t ColourColumn = 16;
constexpr uint8_t ColourRow = 22;
constexpr uint8_t ColourRamp[4] = {8, 4, 12, 14};
constexpr uint8_t ColourCentre = 15;
constexpr uint8_t ColourWidth = 50;
constexpr uint8_t ColourDelayMs = 15;
// What the program leaves behind: light grey on black.
constexpr uint8_t ExitAttr = 7;
constexpr uint16_t FadeOutStepMs = 5;  // the intro's fade to the file menu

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
      assets::LogoAnimation[static_cast<size_t>(frame % LogoFrames)],
      screen::TextScreen().subspan(static_cast<size_t>((State.LogoRow - 1) * screen::RowBytes)));
}

// Blanks the logo's top row with the blank rows below the screen's 24th, one row lower.
void SlideLogo() {
  screen::MoveCells(screen::CellOffset(1, BlankRowsFrom), (State.LogoRow - 1) * screen::RowBytes,
                    BlankRowsCopied * screen::RowBytes);
  ++State.LogoRow;
  screen::DelayMs(SlideStepMs);
}

}  // namespace

void StartIntro() {
  screen::SetTextAttr(IntroAttr);
  screen::ClearScreen();
  intro::ResetColourScroller();
  intro::ResetFontScroller();
  intro::SetColourTextLineCount(ScrollTextLines);
  intro::SetFontTextLineCount(ScrollTextLines);
  intro::SetFontCharHold(FontCharHoldFrames);
  State.LogoRow = LogoTopRow;
  State.FontRow = FontTopRow;
}

void RunIntroFrame() {
  State.GlyphBuffer = State.BlankBuffer;
  if (intro::FrameCounter() == LineWipeFrame) intro::RunLineWipe(State.FontRow);
  const bool fontFrame = intro::FrameCounter() > LastColourFrame;
  if (fontFrame) intro::StepFontScroller(State.FontRow, State.GlyphBuffer);
  if (intro::FrameCounter() <= LastColourFrame) {
    intro::StepColourScroller(assets::ColourScrollText, ColourColumn, ColourRow, ColourRamp[0],
                              ColourRamp[1], ColourRamp[2], ColourRamp[3], ColourCentre,
                              ColourWidth, ColourDelayMs);
  }
  const int32_t frame = intro::FrameCounter();
  if (frame >= FirstSlideFrame && frame < LineWipeFrame) SlideLogo();
  DrawLogo();
  if (fontFrame || music::SoundDevice() == music::NoSound) screen::DelayMs(FramePauseMs);
}

void ZeroDriverState() {
  State = DriverState{};
}

void RunPresenter() {
  screen::CapturePalette();
  screen::HideCursor();
  music::SetupMusic("KOV1.DAT");
  StartIntro();
  do {
    RunIntroFrame();
  } while (!screen::KeyWaiting());
  screen::ReadKey();
  screen::FadeOut(FadeOutStepMs);
  music::HandOverMusic();
  do {
    browser::ViewTextFile();
  } while (!browser::ExitChosen());
  music::ShutDownMusic();
  screen::SetTextAttr(ExitAttr);
  screen::ClearScreen();
}

}  // namespace app
