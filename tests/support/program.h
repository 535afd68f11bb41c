#pragma once
// The program assembled as the headless tools assemble it: the engine player playing into a
// capture in the host's time that keeps nothing.

#include "app/program.h"
#include "player/capture_output.h"
#include "player/engine_player.h"

namespace test_support {

inline int RunProgramUnheard(host::Host& host) {
  player::CaptureOutput audio(host);
  player::InstallEnginePlayer(audio);
  return app::RunProgram(host);
}

}  // namespace test_support
