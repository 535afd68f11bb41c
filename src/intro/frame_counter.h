#pragma once

#include <cstdint>

namespace intro {

// The intro's frame number and the colour scroller's scroll position: the colour scroller's
// reset sets it to 1 and every scroller step adds one. Wider than the 16 bits it once had,
// so an intro left running for days never wraps back into its first phase.
int32_t FrameCounter();

// Used by the scrollers only (and zeroed with 0 for a fresh program run).
void SetFrameCounter(int32_t value);
void AdvanceFrameCounter();

}  // namespace intro
