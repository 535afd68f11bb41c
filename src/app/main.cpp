// kov0793: the presenter. It takes no arguments; it reads its music and text files from the
// current directory.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/program.h"
#include "host/terminal.h"
#include "host/window.h"
#include "player/engine_player.h"
#include "player/sdl_output.h"

namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// A window when there is a display, else the terminal we were started in.
std::unique_ptr<host::Host> OpenHost() {
  std::string windowFailure;
  if (Set("DISPLAY") || Set("WAYLAND_DISPLAY")) {
    if (std::unique_ptr<host::Host> window = host::OpenWindowHost(&windowFailure)) return window;
  }
  if (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) return host::OpenTerminalHost();
  if (windowFailure.empty()) {
    std::fputs("kov0793: needs a display or a terminal to show its screens\n", stderr);
  } else {
    std::fprintf(stderr,
                 "kov0793: needs a display or a terminal to show its screens (no window: %s)\n",
                 windowFailure.c_str());
  }
  return nullptr;
}

}  // namespace

int main() {
  std::unique_ptr<host::Host> host = OpenHost();
  if (!host) return 1;
  player::SdlOutput audio;
  player::InstallEnginePlayer(audio);
  const int exitCode = app::RunProgram(*host);
  // The music has stopped; what the device still holds plays out before it closes.
  audio.Close();
  return exitCode;
}
