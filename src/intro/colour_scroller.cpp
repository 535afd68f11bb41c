/*
 * Draws one line of scrolling text per call. Each cell reads the endless stream at the frame
 * counter plus its offset, so advancing the counter moves the text one cell left. The reset and
 * the line count must come before the first step, because StreamChar divides by the line length
 * and the count.
 */
#include "intro/colour_scroller.h"

#include "intro/frame_counter.h"
#include "intro/scroll_text.h"
#include "screen/console.h"

namespace intro {
namespace {

struct ColourScrollerState {
  int16_t ColourTextLineLength = 0;
  int16_t ColourTextLineCount = 0;
};

ColourScrollerState State;

}  // namespace

void ZeroColourScrollerState() {
  State = ColourScrollerState{};
}

void ResetColourScroller() {
  SetFrameCounter(1);
  State.ColourTextLineLength = static_cast<int16_t>(assets::ColourScrollText[0].size());
}

void SetColourTextLineCount(int16_t lineCount) {
  State.ColourTextLineCount = lineCount;
}

void StepColourScroller(const assets::ScrollText& text, uint8_t column, uint8_t row, uint8_t ramp1,
                        uint8_t ramp2, uint8_t ramp3, uint8_t ramp4, uint8_t centre, uint8_t width,
                        uint8_t delay) {
  // Two cells of each ramp colour at both ends, the centre colour between them.
  const uint8_t ramp[4] = {ramp1, ramp2, ramp3, ramp4};
  screen::MoveCursor(column, row);
  for (int i = 1; i <= width; ++i) {
    const int fromEnd = width - i + 1;
    // With width 40, cells 3 and 38 both get edge 3 and so ramp[1]; cells 9 to 32 get 0, the
    // centre colour.
    const int edge = (i <= 8 ? i : fromEnd <= 8 ? fromEnd : 0);
    screen::SetTextAttr(edge ? ramp[(edge - 1) / 2] : centre);
    screen::WriteChar(StreamChar(text, FrameCounter() + i - 1, State.ColourTextLineLength,
                                 State.ColourTextLineCount));
  }
  AdvanceFrameCounter();
  screen::DelayMs(delay);
}

}  // namespace intro
