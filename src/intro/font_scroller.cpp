/*
 * Moves a five-row band one cell left per call and feeds one column of a decoded glyph in at the
 * right edge. The text position picks the glyph, the hold counter decides when that position moves
 * on, and the glyph column runs on its own cycle of 8. The reset and the line count must come
 * before the first step, because the line length and the count are divisors there.
 */
#include "intro/font_scroller.h"

#include "intro/frame_counter.h"
#include "intro/scroll_text.h"
#include "screen/console.h"
#include "screen/uncrunch.h"

namespace intro {
namespace {

// The band shows the text from this many characters behind the current one.
constexpr int32_t LookAhead = 9;

struct FontScrollerState {
  int16_t FontTextLineLength = 0;
  int16_t FontTextLineCount = 0;
  int32_t FontTextPosition = 0;
  int32_t FontCharFrames = 0;
  int16_t FontCharHold = 0;
  int16_t FontGlyphColumn = 0;
};

FontScrollerState State;

}  // namespace

void ZeroFontScrollerState() {
  State = FontScrollerState{};
}

void ResetFontScroller() {
  State.FontTextPosition = 1;
  State.FontGlyphColumn = 0;
  State.FontTextLineLength = static_cast<int16_t>(assets::FontScrollText[0].size());
}

void SetFontTextLineCount(int16_t lineCount) {
  State.FontTextLineCount = lineCount;
}
void SetFontCharHold(int16_t charHold) {
  State.FontCharHold = charHold;
}

void StepFontScroller(int16_t topRow, std::span<uint8_t, screen::ScreenBytes> glyphBuffer) {
  const uint8_t ch = StreamChar(assets::FontScrollText, State.FontTextPosition + LookAhead,
                                State.FontTextLineLength, State.FontTextLineCount);
  screen::Uncrunch(assets::GlyphFor(ch), glyphBuffer);

  // Both counters only matter within their cycles; keeping them there lets the intro run
  // for as long as anyone watches.
  const int32_t framesPerChar = State.FontCharHold + 1;
  // With a hold of 7 a character lasts 8 frames, one full cycle of FontGlyphColumn; a hold of 3
  // would change glyphs halfway through it.
  State.FontCharFrames = (State.FontCharFrames + 1) % framesPerChar;
  if (State.FontCharFrames == 0) {
    const int32_t streamCycle = int32_t{State.FontTextLineLength} * State.FontTextLineCount;
    // Stays within 1 to streamCycle: 2 lines of 40 give 80, and 80 % 80 + 1 is 1 again.
    State.FontTextPosition = State.FontTextPosition % streamCycle + 1;
  }
  State.FontGlyphColumn = State.FontGlyphColumn % 8 + 1;

  auto memory = screen::DisplayMemory();
  for (int r = 0; r < 5; ++r) {
    const int rowOffset = (topRow + r - 1) * screen::RowBytes;
    screen::MoveCells(rowOffset + 2, rowOffset, screen::RowBytes - 2);
    uint8_t* last = &memory[rowOffset + screen::RowBytes - 2];
    // Column 1 is the blank gap between glyphs; columns 2 to 8 take glyph columns 1 to 7.
    if (State.FontGlyphColumn == 1) {
      last[0] = 0;
      last[1] = 0;
    } else {
      const uint8_t* glyph = &glyphBuffer[screen::CellOffset(State.FontGlyphColumn - 1, r + 1)];
      last[0] = glyph[0];
      last[1] = glyph[1];
    }
  }
  AdvanceFrameCounter();
}

}  // namespace intro
