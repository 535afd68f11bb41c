// kov0793: the presenter. It takes no arguments; it reads its music and text files from the
// current directory.

#include <memory>

#include "app/program.h"
#include "host/open_host.h"
#include "host/window.h"
#include "player/engine_player.h"
#include "player/sdl_output.h"

int main() {
  std::unique_ptr<host::Host> host = host::OpenHost();
  if (!host) return 1;
  player::SdlOutput audio;
  player::InstallEnginePlayer(audio);
  // The window's bell beeps through the music's output, or on its own when none plays.
  host::SetWindowBellSound([&audio] { audio.Beep(); });
  const int exitCode = app::RunProgram(*host);
  // The music has stopped; what the device still holds plays out before it closes.
  audio.Close();
  return exitCode;
}
