#pragma once
// What the benchmarks of the intro's phase 1 in real time share: its nominal length and its
// start on a host, as after a fresh start of the program.

#include "app/driver.h"
#include "host/host.h"
#include "intro/frame_counter.h"
#include "screen/console.h"
#include "screen/palette_fader.h"

namespace bench_shared {

// Phase 1 as the program runs it with sound (no pause of its own per frame): 810 colour
// scroller frames of 15 ms and the logo's six 20 ms slide steps.
constexpr double NominalPhase1Seconds = (810 * 15 + 6 * 20) / 1000.0;

// The console on the host with the intro's state at zero; app::StartIntro comes next.
inline void StartConsoleForIntro(host::Host& host) {
  app::ZeroDriverState();
  intro::SetFrameCounter(0);
  screen::StartConsole(host);
  screen::ZeroFaderState();
  screen::CapturePalette();
}

// The intro's frames up to its last colour scroller frame.
inline void RunIntroPhase1() {
  while (intro::FrameCounter() <= app::LastColourFrame) app::RunIntroFrame();
}

}  // namespace bench_shared
