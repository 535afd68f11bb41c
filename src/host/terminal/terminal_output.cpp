#include "host/terminal/terminal_output.h"

#include <algorithm>
#include <string>

#include "host/picture/cp437.h"

namespace host::terminal {
namespace {

constexpr std::string_view ClearAll = "\x1b[0m\x1b[2J";
// DEC mode 2026: the terminal shows the frame once it is all there, never half drawn.
constexpr std::string_view BeginFrame = "\x1b[?2026h";
constexpr std::string_view EndFrame = "\x1b[?2026l";
constexpr std::string_view DeleteCell = "\x1b[P";

constexpr std::string_view EnlargeNotice = "Please enlarge the terminal to 80 x 24";
// On 24 rows the last grid row (the viewer's bottom frame) is the one cut.
constexpr int MinRows = screen::Rows - 1;

// A row is shifted in the terminal when that leaves fewer cells to write than repainting it,
// by more than the shift's own cost (a cursor move and the deletion, some ten bytes).
constexpr int ShiftCostCells = 4;

int DigitCount(int value) {
  int count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

int CellsToWrite(const Row& want, const Row& shown) {
  int count = 0;
  for (int c = 0; c < screen::Columns; ++c) count += SameOnScreen(want[c], shown[c]) ? 0 : 1;
  return count;
}

}  // namespace

void TerminalOutput::Reset(ColourDepth colours, GlyphEncoding glyphs) {
  *this = TerminalOutput{};
  Out_ = CellWriter(colours, glyphs);
}

// Puts the cursor on a grid cell. Along a row it skips forward, or writes the unchanged cells
// in between again when that is shorter.
void TerminalOutput::GoTo(int column, int row, const Row& want) {
  const int termRow = OriginRow_ + row;
  const int termColumn = OriginColumn_ + column;
  const int cursorRow = Out_.CursorRow();
  const int cursorColumn = Out_.CursorColumn();
  if (cursorRow == termRow && cursorColumn == termColumn) return;
  if (cursorRow == termRow && cursorColumn > 0 && cursorColumn < termColumn) {
    const int gap = termColumn - cursorColumn;
    const int skipBytes = gap == 1 ? 3 : 3 + DigitCount(gap);
    int rewriteBytes = 0;
    bool rewrite = true;
    for (int c = column - gap; c < column && rewrite; ++c) {
      rewrite = Out_.PenFits(want[c - 1]);
      rewriteBytes += Out_.GlyphBytes(want[c - 1].Code);
    }
    if (rewrite && rewriteBytes <= skipBytes) {
      for (int c = column - gap; c < column; ++c) Out_.AppendCell(want[c - 1]);
      return;
    }
    Out_.AppendForward(gap);
  } else {
    Out_.AppendMove(termColumn, termRow);
  }
}

// Black blanks from a terminal column to the one before `end`, on the cursor's row.
void TerminalOutput::AppendBlackRun(int termColumn, int termRow, int end) {
  if (termColumn >= end) return;
  Out_.AppendMove(termColumn, termRow);
  const Look black{U' ', ' ', Out_.Black(), Out_.Black(), false};
  for (int c = termColumn; c < end; ++c) Out_.AppendCell(black);
}

// The area around the grid, black on every theme.
void TerminalOutput::AppendMargins() {
  const int gridEnd = OriginColumn_ + screen::Columns + 1;
  for (int termRow = 1; termRow <= Rows_; ++termRow) {
    if (termRow <= OriginRow_ || termRow > OriginRow_ + VisibleRows_) {
      AppendBlackRun(1, termRow, Columns_ + 1);
    } else {
      AppendBlackRun(1, termRow, OriginColumn_ + 1);
      AppendBlackRun(gridEnd, termRow, Columns_ + 1);
    }
  }
}

// Where the row moved one cell to the left, deletes the grid's first cell so the terminal
// moves the rest itself; `shown` then holds what the terminal shows.
void TerminalOutput::ShiftIfShorter(int row, const Row& want, Row& shown) {
  Row shifted;
  std::copy(shown.begin() + 1, shown.end(), shifted.begin());
  shifted.back() = UnknownLook;
  if (CellsToWrite(want, shifted) + ShiftCostCells >= CellsToWrite(want, shown)) return;
  GoTo(1, row, want);
  Out_.Append(DeleteCell);
  shown = shifted;
  // The deletion pulled the right margin in by a cell and left a blank at the line's end.
  if (OriginColumn_ + screen::Columns < Columns_) {
    AppendBlackRun(Columns_, OriginRow_ + row, Columns_ + 1);
  }
}

void TerminalOutput::AppendPalette() {
  if (Out_.Depth() != ColourDepth::ConsolePalette) return;
  for (int colour = 0; colour < 16; ++colour) {
    const uint32_t rgb = screen::ColourRgb(Want_.Palette, colour);
    if (ShownValid_ && rgb == screen::ColourRgb(ShownPalette_, colour)) continue;
    // The Linux console's own entry: ESC ] P, the entry's hex digit, then rrggbb.
    Out_.Append("\x1b]P");
    Out_.Append("0123456789abcdef"[colour]);
    Out_.AppendHexByte(int(rgb >> 16));
    Out_.AppendHexByte(int((rgb >> 8) & 0xFF));
    Out_.AppendHexByte(int(rgb & 0xFF));
  }
}

// The cells that differ from the newest screen, row after row from where the last piece
// stopped (so every row gets its turn while screens keep coming), until the output holds
// maxBytes; false when it stopped before the last.
bool TerminalOutput::AppendChanges(size_t maxBytes) {
  const Colours want = ColoursOf(Want_.Palette, Out_.Depth());
  const int first = std::clamp(ResumeRow_, 1, VisibleRows_);
  for (int turn = 0; turn < VisibleRows_; ++turn) {
    const int row = (first - 1 + turn) % VisibleRows_ + 1;
    const Row wantRow = RowOf(Want_.Cells, row, want);
    Row& shownRow = ShownRows_[size_t(row - 1)];
    if (CellsToWrite(wantRow, shownRow) == 0) continue;
    ResumeRow_ = row;
    if (Out_.Size() >= maxBytes) return false;
    ShiftIfShorter(row, wantRow, shownRow);
    for (int column = 1; column <= screen::Columns; ++column) {
      const Look& look = wantRow[size_t(column - 1)];
      Look& shown = shownRow[size_t(column - 1)];
      if (SameOnScreen(look, shown)) continue;
      if (Out_.Size() >= maxBytes) return false;
      GoTo(column, row, wantRow);
      Out_.AppendCell(look);
      shown = look;
    }
  }
  ResumeRow_ = 1;
  return true;
}

bool TerminalOutput::WantedScreenShown() const {
  if (!ShownValid_) return false;
  if (Out_.Depth() == ColourDepth::ConsolePalette && Want_.Palette != ShownPalette_) return false;
  const Colours want = ColoursOf(Want_.Palette, Out_.Depth());
  for (int row = 1; row <= VisibleRows_; ++row) {
    if (CellsToWrite(RowOf(Want_.Cells, row, want), ShownRows_[size_t(row - 1)]) > 0) return false;
  }
  return true;
}

bool TerminalOutput::LayOut(int columns, int rows) {
  Columns_ = columns;
  Rows_ = rows;
  Out_.SetColumns(columns);
  TooSmall_ = columns < screen::Columns || rows < MinRows;
  VisibleRows_ = std::min(rows, screen::Rows);
  OriginColumn_ = TooSmall_ ? 0 : (columns - screen::Columns) / 2;
  OriginRow_ = TooSmall_ ? 0 : (rows - VisibleRows_) / 2;
  ShownValid_ = false;
  InFrame_ = false;
  return !TooSmall_;
}

std::string_view TerminalOutput::TakeFrame(size_t maxBytes) {
  Out_.Clear();
  if (!InFrame_) Out_.Append(BeginFrame);
  const size_t opened = Out_.Size();
  if (!ShownValid_) {
    Out_.Append(ClearAll);
    Out_.ForgetPenAndCursor();
    AppendMargins();
    for (Row& row : ShownRows_) row.fill(UnknownLook);
  }
  AppendPalette();
  ShownPalette_ = Want_.Palette;
  ShownValid_ = true;
  const bool whole = AppendChanges(maxBytes);
  if (Out_.Size() == opened && !InFrame_) {
    Out_.Clear();  // nothing the terminal shows changes
    return Out_.Bytes();
  }
  InFrame_ = !whole;
  if (whole) Out_.Append(EndFrame);
  return Out_.Bytes();
}

std::string_view TerminalOutput::CursorBelowText() {
  int lastRow = 0;
  for (int row = 1; row <= VisibleRows_; ++row) {
    for (int column = 1; column <= screen::Columns; ++column) {
      const int offset = screen::CellOffset(column, row);
      if (Cp437ToUnicode(Want_.Cells[offset]) != U' ') lastRow = row;
    }
  }
  Out_.Clear();
  Out_.AppendMove(OriginColumn_ + 1, std::min(OriginRow_ + lastRow + 1, OriginRow_ + VisibleRows_));
  return Out_.Bytes();
}

std::string_view TerminalOutput::NoticeBytes() {
  std::string text(EnlargeNotice);
  text += " (it is " + std::to_string(Columns_) + " x " + std::to_string(Rows_) + ")";
  text.resize(std::min(text.size(), size_t(Columns_)));
  Out_.Clear();
  Out_.Append(ClearAll);
  Out_.Append("\x1b[");
  Out_.AppendNumber((Rows_ + 1) / 2);
  Out_.Append(';');
  Out_.AppendNumber((Columns_ - int(text.size())) / 2 + 1);
  Out_.Append('H');
  Out_.Append(text);
  Out_.ForgetPenAndCursor();
  return Out_.Bytes();
}

}  // namespace host::terminal
