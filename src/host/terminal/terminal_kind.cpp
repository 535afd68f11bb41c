#include "host/terminal/terminal_kind.h"

#include <cstdlib>
#include <string_view>

#include "host/core/escaped.h"

namespace host::terminal {
namespace {

bool StartsWith(const char* text, std::string_view prefix) {
  return text && std::string_view(text).substr(0, prefix.size()) == prefix;
}

bool Set(const char* text) {
  return text && *text;
}

}  // namespace

Environment ProcessEnvironment() {
  return Environment{std::getenv("TERM"), std::getenv("STY"), std::getenv("TMUX"),
                     std::getenv("KOV0793_COLOURS")};
}

TerminalKind KindOf(const Environment& environment, bool isTerminal) {
  TerminalKind kind;
  const std::string_view term = environment.Term ? environment.Term : "";
  if (isTerminal && (term.empty() || term == "dumb" || term == "unknown")) {
    kind.Refusal = "the terminal cannot place the cursor (TERM is " +
                   (term.empty() ? std::string("not set") : Escaped(term)) + ")";
    return kind;
  }
  if (Set(environment.Colours)) {
    const std::string_view wanted = environment.Colours;
    if (wanted == "24bit") {
      kind.Colours = ColourDepth::Direct;
    } else if (wanted == "256") {
      kind.Colours = ColourDepth::Indexed256;
    } else if (wanted == "16") {
      kind.Colours = ColourDepth::Indexed16;
    } else {
      kind.Refusal = "KOV0793_COLOURS is \"" + Escaped(wanted) + "\", not 24bit, 256 or 16";
    }
    return kind;
  }
  // tmux keeps 24-bit colours and converts them for the terminal around it, whatever its TERM
  // says; GNU screen reads their "2" as faint (with both, screen may be the inner one: 256 is
  // safe in either); rxvt-unicode shows 24-bit colours approximated, but the VGA's exactly
  // among the 256 (its cube holds them); the Linux console knows 16 colours but lets their palette
  // entries be set. ssh does not forward COLORTERM, so 24-bit is the default.
  if (StartsWith(environment.Term, "tmux")) {
    kind.Colours = ColourDepth::Direct;
  } else if (Set(environment.Sty)) {
    kind.Colours = ColourDepth::Indexed256;
  } else if (Set(environment.Tmux)) {
    kind.Colours = ColourDepth::Direct;
  } else if (StartsWith(environment.Term, "screen") || StartsWith(environment.Term, "rxvt")) {
    kind.Colours = ColourDepth::Indexed256;
  } else if (term == "linux") {
    kind.Colours = ColourDepth::ConsolePalette;
  }
  return kind;
}

GlyphEncoding GlyphsOf(const Environment& environment, int probeColumns, std::string& refusal) {
  if (probeColumns <= 1) return GlyphEncoding::Utf8;
  if (environment.Term && std::string_view(environment.Term) == "linux")
    return GlyphEncoding::Cp437;
  refusal = "it does not show UTF-8 (a test glyph took " + std::to_string(probeColumns) +
            " columns): set it to UTF-8";
  return GlyphEncoding::Utf8;
}

}  // namespace host::terminal
