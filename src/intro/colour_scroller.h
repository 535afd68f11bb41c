#pragma once
// The intro's first text effect: a one-line window through which the colour scroll text
// moves one character per frame, its ends tinted in a colour ramp.

#include <cstdint>

#include "assets/assets.h"

namespace intro {

void ResetColourScroller();
void SetColourTextLineCount(int16_t lineCount);
// One frame: draws the window at (column, row), adds one to the frame counter, waits.
void StepColourScroller(const assets::ScrollText& text, uint8_t column, uint8_t row, uint8_t ramp1,
                        uint8_t ramp2, uint8_t ramp3, uint8_t ramp4, uint8_t centre, uint8_t width,
                        uint8_t delay);

void ZeroColourScrollerState();

}  // namespace intro
