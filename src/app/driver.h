#pragma once
// The presenter's whole control flow: start-up, the intro, the browser, shut-down.

#include <cstdint>

namespace app {

// The intro's schedule, by frame counter: the last colour-scroller frame, then the frame
// that runs the line wipe and the font scroller's first step.
constexpr int32_t LastColourFrame = 810;
constexpr int32_t LineWipeFrame = 811;

// Runs the presenter on the console, which must have been started. Returns on the normal
// end (exit code 0); the early ends leave through screen::ProgramEnd.
void RunPresenter();

// The intro's set-up and one pass of its frame loop, for measuring a frame on its own.
void StartIntro();
void RunIntroFrame();

// Back to zero for a fresh program run.
void ZeroDriverState();

}  // namespace app
