// kov0793: the presenter. It takes no arguments; it reads its music and text files from the
// current directory.

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "app/program.h"
#include "host/terminal.h"

int main() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fputs("kov0793: needs a display or a terminal to show its screens\n", stderr);
    return 1;
  }
  std::unique_ptr<host::Host> host = host::OpenTerminalHost();
  if (!host) return 1;
  return app::RunProgram(*host, music::AudioOutput::Device);
}
