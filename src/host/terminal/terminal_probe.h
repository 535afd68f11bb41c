#pragma once
// The start-up probe of the terminal host: where a test glyph leaves the cursor tells whether
// the terminal shows UTF-8, and whether it answers the status report asked after it tells
// whether frames can wait for it. The answer is told from keys by its form: two cursor
// reports on a row no key names, before and after the glyph. No I/O.

#include <string>

#include "host/terminal/key_decoder.h"

namespace host::terminal {

// The cursor to column 1 of `row` (1-based), a cursor report, the glyph, a cursor report and
// a status report. The glyph is U+00A2, C2 A2 in UTF-8: one column on a UTF-8 terminal, two
// where each byte is a glyph (ISO 8859 terminals, the Linux console in its 8-bit mode).
std::string GlyphProbeBytes(int row);

// The row to probe on: the second, as xterm's F3 with modifiers names the first; the first
// on a terminal of one row.
int GlyphProbeRow(int terminalRows);

// Reads the probe's answer from the cursor reports as they come.
class GlyphProbeAnswer {
 public:
  explicit GlyphProbeAnswer(int row) : Row_(row) {}
  // False when the report cannot be the probe's: it is then a key, or nothing.
  bool Take(const TerminalReply& report);
  // The columns the glyph took once both reports came; 0 until then.
  int Columns() const { return Columns_; }

 private:
  int Row_;
  bool Before_ = false;
  int Columns_ = 0;
};

}  // namespace host::terminal
