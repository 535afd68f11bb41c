// kov0793 in a web page: the program on the web host, its music from the engine player in the
// page's AudioWorklet. The page (web/page.js) gives it the pack's files and its canvases.

#include <memory>

#include "app/program.h"
#include "host/web/web.h"
#include "player/worklet_player.h"

int main() {
  // The bell beeps through the music's output, as the window's does.
  std::unique_ptr<host::Host> host = host::OpenWebHost(player::BeepWorkletOutput);
  player::InstallWorkletPlayer();
  const int exitCode = app::RunProgram(*host);
  host::ShowWebEnd(exitCode);
  return exitCode;
}
