#pragma once
// The host on a text terminal: the cell grid in the colours the terminal can show (24-bit,
// 256 or 16, with the palette), every code as its code page 437 glyph, keys as the PC's
// codes, and the terminal put back as it was on every end (the program's own, a signal,
// exit, a crash).

#include <cstdint>
#include <memory>
#include <optional>

#include "host/host.h"

namespace host {

// How colours are sent. Direct: 24-bit RGB. Indexed256: the nearest of xterm's 256.
// Indexed16: the nearest of the 16 VGA colours, as the 16 SGR colours. ConsolePalette: the
// attribute's colour as its SGR colour, the palette set in the Linux console's own entries.
enum class ColourDepth { Direct, Indexed256, Indexed16, ConsolePalette };

// How glyphs are sent. Utf8: each code as its Unicode glyph. Cp437: each code as its byte, to
// a console whose font is in code page 437 order (the Linux console in its 8-bit mode).
enum class GlyphEncoding { Utf8, Cp437 };

struct TerminalOptions {
  int InputFd = 0;
  int OutputFd = 1;
  // Presents closer together than this are merged into one write (a terminal repaints some
  // 60 times a second): 10 ms keeps every intro frame, 15 ms apart, and merges pairs of a
  // fade's 5 ms steps. 0 writes each one at once.
  uint64_t MinPresentIntervalUs = 10'000;
  // Unset: chosen from the environment (TERM, STY, TMUX, KOV0793_COLOURS).
  std::optional<ColourDepth> Colours{};
  // Unset: asked of the terminal when both sides are one (a test glyph and a cursor report),
  // else UTF-8.
  std::optional<GlyphEncoding> Glyphs{};
};

// One terminal host a terminal; a few hosts on terminals of their own may share a process,
// whose signals and exit put back every one. Returns nullptr with a one-line reason on
// standard error when it cannot start. Input and output need not be a terminal: a pipe or a
// file works, as 80 x 25 without modes to change.
std::unique_ptr<Host> OpenTerminalHost(const TerminalOptions& options);
// The terminal on standard input and output.
std::unique_ptr<Host> OpenTerminalHost();

}  // namespace host
