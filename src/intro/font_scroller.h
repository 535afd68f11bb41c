#pragma once
// The intro's second text effect: the font scroll text in big glyphs through rows topRow to
// topRow + 4, fed in one column per frame at the right edge.

#include <cstdint>
#include <span>

#include "pc/text_mode.h"

namespace intro {

void ResetFontScroller();
void SetFontTextLineCount(int16_t lineCount);
// A new text character every charHold + 1 frames.
void SetFontCharHold(int16_t charHold);
// glyphBuffer is all zero on entry; the step decodes the current glyph into it.
void StepFontScroller(int16_t topRow, std::span<uint8_t, screen::ScreenBytes> glyphBuffer);

void ZeroFontScrollerState();

}  // namespace intro
