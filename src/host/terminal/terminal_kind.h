#pragma once
// What kind of terminal the host is on, from the environment alone: the colours it shows, or
// why it cannot be used.

#include <string>

#include "host/terminal/terminal.h"

namespace host::terminal {

// The variables read (null when unset). KOV0793_COLOURS overrides the choice: "24bit", "256"
// or "16".
struct Environment {
  const char* Term = nullptr;
  const char* Sty = nullptr;   // set inside GNU screen
  const char* Tmux = nullptr;  // set inside tmux
  const char* Colours = nullptr;
};

Environment ProcessEnvironment();

struct TerminalKind {
  ColourDepth Colours = ColourDepth::Direct;
  std::string Refusal{};  // not empty: the terminal cannot be used, and why
};

// isTerminal: the output is a terminal (a pipe or a file is taken as a capable one).
TerminalKind KindOf(const Environment& environment, bool isTerminal);

// The glyphs for a terminal whose test glyph took probeColumns (0: it did not answer): UTF-8
// where it took one, each code as its byte on the Linux console in its 8-bit mode; else
// refusal says why neither shows.
GlyphEncoding GlyphsOf(const Environment& environment, int probeColumns, std::string& refusal);

}  // namespace host::terminal
