#include "host/terminal/terminal_probe.h"

namespace host::terminal {
namespace {

// No terminal shows two bytes as more than two glyphs of two columns each.
constexpr int MostColumns = 4;

}  // namespace

std::string GlyphProbeBytes(int row) {
  return "\x1b[" + std::to_string(row) + ";1H\x1b[6n\xc2\xa2\x1b[6n\x1b[5n";
}

int GlyphProbeRow(int terminalRows) {
  return terminalRows >= 2 ? 2 : 1;
}

bool GlyphProbeAnswer::Take(const TerminalReply& report) {
  if (report.What != TerminalReply::Kind::CursorPosition || report.Row != Row_ || Columns_ > 0)
    return false;
  if (!Before_) {
    Before_ = report.Column == 1;
    return Before_;
  }
  const int columns = report.Column - 1;
  if (columns < 1 || columns > MostColumns) return false;
  Columns_ = columns;
  return true;
}

}  // namespace host::terminal
