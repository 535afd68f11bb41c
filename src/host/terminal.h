#pragma once
// The host on a text terminal: the cell grid in 24-bit colour through the palette, every code
// as its code page 437 glyph, keys through libtermkey as the PC's codes, and the terminal put
// back as it was on every end (the program's own, a signal, exit, a crash).

#include <cstdint>
#include <memory>

#include "host/host.h"

namespace host {

struct TerminalOptions {
  int InputFd = 0;
  int OutputFd = 1;
  // Presents closer together than this are merged into one write (a terminal repaints some
  // 60 times a second): 10 ms keeps every intro frame, 15 ms apart, and merges pairs of a
  // fade's 5 ms steps. 0 writes each one at once.
  uint64_t MinPresentIntervalUs = 10'000;
};

// One terminal host at a time (it owns the process's signal handlers). Returns nullptr with a
// one-line reason on standard error when it cannot start. Input and output need not be a
// terminal: a pipe or a file works, as 80 x 25 without modes to change.
std::unique_ptr<Host> OpenTerminalHost(const TerminalOptions& options);
// The terminal on standard input and output.
std::unique_ptr<Host> OpenTerminalHost();

}  // namespace host
