#pragma once
// The terminal host's output: what the terminal shows, the newest screen the program
// presented, and the bytes that turn the one into the other (the cells that changed, rows
// that moved one cell shifted in the terminal, each frame wrapped as one synchronized update).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/host.h"
#include "host/terminal/terminal.h"
#include "host/terminal/terminal_cells.h"
#include "pc/text_mode.h"

namespace host::terminal {

class TerminalOutput {
 public:
  // Forgets everything: nothing presented, nothing known shown, an 80 x 25 terminal.
  void Reset(ColourDepth colours, GlyphEncoding glyphs);

  // Records the newest screen; false when it is the one recorded last.
  bool WantScreen(std::span<const uint8_t, screen::ScreenBytes> cells,
                  const screen::Palette& palette) {
    return Want_.Take(cells, palette);
  }
  bool HaveWantedScreen() const { return Want_.Have; }
  // The terminal shows (or is being sent) the newest screen.
  bool WantedScreenShown() const;

  // Places the grid on a terminal of this size, centred; the next frame repaints everything.
  // On 24 rows the grid's rows 1 to 24 are shown. False when the grid does not fit.
  bool LayOut(int columns, int rows);
  bool GridFits() const { return !TooSmall_; }

  // The bytes that bring the terminal from what it shows towards the newest screen
  // (everything, margins included, after a lay-out), the cells written from then on counted
  // as shown. At most about maxBytes of cells: the rest follows in the next piece, diffed
  // against whatever screen is newest by then, so a slow terminal is never sent the rest of a
  // screen already replaced. Valid until the next call here.
  std::string_view TakeFrame(size_t maxBytes = SIZE_MAX);
  // The cursor to the start of the row below the newest screen's last text (its top row when
  // it is blank, as after a final clear), where the shell's prompt goes once the program ends.
  std::string_view CursorBelowText();
  // The notice of a terminal too small for the grid, on a cleared screen.
  std::string_view NoticeBytes();

 private:
  void GoTo(int column, int row, const Row& want);
  void AppendBlackRun(int termColumn, int termRow, int end);
  void AppendMargins();
  void ShiftIfShorter(int row, const Row& want, Row& shown);
  void AppendPalette();
  bool AppendChanges(size_t maxBytes);

  // What the program presented last, and what the terminal shows (or will, once it has read
  // what was written), cell by cell: a frame written in pieces updates it piece by piece.
  PresentedScreen Want_{};
  std::array<Row, screen::Rows> ShownRows_{};
  screen::Palette ShownPalette_{};  // the Linux console's own palette
  bool ShownValid_ = false;         // false: the next frame repaints everything
  bool InFrame_ = false;            // a synchronized update is open, the screen not all written
  int ResumeRow_ = 1;               // where the next piece goes on, so every row gets its turn
  // The terminal's size and the grid's place on it (0-based offsets).
  int Columns_ = screen::Columns;
  int Rows_ = screen::Rows;
  int OriginColumn_ = 0;
  int OriginRow_ = 0;
  int VisibleRows_ = screen::Rows;
  bool TooSmall_ = false;
  CellWriter Out_{};
};

}  // namespace host::terminal
