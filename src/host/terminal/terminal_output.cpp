#include "host/terminal/terminal_output.h"

#include <algorithm>
#include <array>
#include <charconv>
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

// The VGA's own 16 colours, in its order, 8 bits a component.
constexpr std::array<uint32_t, 16> VgaColours = [] {
  const screen::Palette startup = screen::StartupPalette();
  std::array<uint32_t, 16> colours{};
  for (int colour = 0; colour < 16; ++colour) colours[colour] = screen::ColourRgb(startup, colour);
  return colours;
}();
// The SGR colour (0-7) of each of the VGA's first eight: its red and blue bits swap places.
constexpr std::array<int, 8> SgrOfVga = {0, 4, 2, 6, 1, 5, 3, 7};
// The levels of xterm's 6 x 6 x 6 colour cube (colours 16-231).
constexpr std::array<int, 6> CubeLevels = {0, 95, 135, 175, 215, 255};

// What a cell's colours are sent as: RGB (Direct), a colour number (the others).
using Colours = std::array<uint32_t, 16>;

// A cell as the terminal shows it.
struct Look {
  char32_t Glyph = U' ';
  uint8_t Code = ' ';
  uint32_t Foreground = 0;
  uint32_t Background = 0;
  bool Blink = false;
};

// A cell the terminal shows something unknown in (the blank a shift brought in).
constexpr Look UnknownLook{char32_t(0xFFFFFFFF), 0, 0, 0, false};

using Row = std::array<Look, screen::Columns>;

struct OutputState {
  ColourDepth Depth = ColourDepth::Direct;
  GlyphEncoding Glyphs = GlyphEncoding::Utf8;
  // What the program presented last, and what the terminal shows (or will, once it has read
  // what was written), cell by cell: a frame written in pieces updates it piece by piece.
  host::PresentedScreen Want;
  std::array<Row, screen::Rows> ShownRows{};
  screen::Palette ShownPalette{};  // the Linux console's own palette
  bool ShownValid = false;         // false: the next frame repaints everything
  bool InFrame = false;            // a synchronized update is open, the screen not all written
  int ResumeRow = 1;               // where the next piece goes on, so every row gets its turn
  // The terminal's size and the grid's place on it (0-based offsets).
  int Columns = screen::Columns;
  int Rows = screen::Rows;
  int OriginColumn = 0;
  int OriginRow = 0;
  int VisibleRows = screen::Rows;
  bool TooSmall = false;
  // The pen and cursor our output left on the terminal; row 0 is an unknown position.
  bool PenKnown = false;
  uint32_t PenForeground = 0;
  uint32_t PenBackground = 0;
  bool PenBlink = false;
  int CursorRow = 0;
  int CursorColumn = 0;
  std::string Out{};
};

OutputState Output;

void AppendNumber(int value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Output.Out.append(digits, end);
}

int DigitCount(int value) {
  int count = 1;
  while (value >= 10) {
    value /= 10;
    ++count;
  }
  return count;
}

void AppendHexByte(int value) {
  constexpr std::string_view Digits = "0123456789abcdef";
  Output.Out += Digits[(value >> 4) & 15];
  Output.Out += Digits[value & 15];
}

int SquaredDistance(uint32_t a, uint32_t b) {
  int sum = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
    sum += d * d;
  }
  return sum;
}

uint32_t NearestVgaColour(uint32_t rgb) {
  uint32_t best = 0;
  for (uint32_t i = 1; i < VgaColours.size(); ++i)
    if (SquaredDistance(rgb, VgaColours[i]) < SquaredDistance(rgb, VgaColours[best])) best = i;
  return best;
}

// The nearest of xterm's colour cube and grey ramp (16-255; 0-15 vary with the theme).
uint32_t NearestXtermColour(uint32_t rgb) {
  const auto cubeIndex = [](int v) {
    int best = 0;
    for (int i = 1; i < 6; ++i)
      if (std::abs(v - CubeLevels[i]) < std::abs(v - CubeLevels[best])) best = i;
    return best;
  };
  const int r = cubeIndex(int(rgb >> 16)), g = cubeIndex(int((rgb >> 8) & 0xFF)),
            b = cubeIndex(int(rgb & 0xFF));
  const uint32_t cube = 16 + uint32_t(36 * r + 6 * g + b);
  const uint32_t cubeRgb =
      uint32_t(CubeLevels[r]) << 16 | uint32_t(CubeLevels[g]) << 8 | uint32_t(CubeLevels[b]);
  const int average = int(((rgb >> 16) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3);
  const int step = std::clamp((average - 8 + 5) / 10, 0, 23);
  const uint32_t greyLevel = uint32_t(8 + 10 * step);
  const uint32_t greyRgb = greyLevel << 16 | greyLevel << 8 | greyLevel;
  return SquaredDistance(rgb, greyRgb) < SquaredDistance(rgb, cubeRgb) ? 232 + uint32_t(step)
                                                                       : cube;
}

Colours ColoursOf(const screen::Palette& palette) {
  Colours colours{};
  for (int colour = 0; colour < 16; ++colour) {
    const uint32_t rgb = screen::ColourRgb(palette, colour);
    switch (Output.Depth) {
      case ColourDepth::Direct:
        colours[colour] = rgb;
        break;
      case ColourDepth::Indexed256:
        colours[colour] = NearestXtermColour(rgb);
        break;
      case ColourDepth::Indexed16:
        colours[colour] = NearestVgaColour(rgb);
        break;
      case ColourDepth::ConsolePalette:
        colours[colour] = uint32_t(colour);  // the console's entry holds the palette's RGB
        break;
    }
  }
  return colours;
}

// The margins' colour: black, as a VGA screen's border.
uint32_t Black() {
  return Output.Depth == ColourDepth::Indexed256 ? 16 : 0;
}

Look LookOf(const std::array<uint8_t, screen::ScreenBytes>& cells, int offset,
            const Colours& colours) {
  const uint8_t code = cells[offset];
  const uint8_t attr = cells[offset + 1];
  return Look{Cp437ToUnicode(code), code, colours[attr & 15], colours[(attr >> 4) & 7],
              (attr & 0x80) != 0};
}

Row RowOf(const std::array<uint8_t, screen::ScreenBytes>& cells, int row, const Colours& colours) {
  Row looks;
  for (int column = 1; column <= screen::Columns; ++column)
    looks[column - 1] = LookOf(cells, screen::CellOffset(column, row), colours);
  return looks;
}

bool IsBlank(const Look& look) {
  return look.Glyph == U' ';
}

bool SameOnScreen(const Look& a, const Look& b) {
  if (a.Glyph != b.Glyph || a.Background != b.Background) return false;
  // A blank shows only its background.
  return IsBlank(a) || (a.Foreground == b.Foreground && a.Blink == b.Blink);
}

bool PenFits(const Look& look) {
  return Output.PenKnown && look.Background == Output.PenBackground &&
         (IsBlank(look) ||
          (look.Foreground == Output.PenForeground && look.Blink == Output.PenBlink));
}

void AppendColour(bool foreground, uint32_t colour) {
  switch (Output.Depth) {
    case ColourDepth::Direct:
      AppendNumber(foreground ? 38 : 48);
      Output.Out += ";2;";
      AppendNumber(int(colour >> 16));
      Output.Out += ';';
      AppendNumber(int((colour >> 8) & 0xFF));
      Output.Out += ';';
      AppendNumber(int(colour & 0xFF));
      break;
    case ColourDepth::Indexed256:
      AppendNumber(foreground ? 38 : 48);
      Output.Out += ";5;";
      AppendNumber(int(colour));
      break;
    case ColourDepth::Indexed16:
      // The bright eight as aixterm's 90-97 and 100-107.
      AppendNumber((foreground ? 30 : 40) + (colour >= 8 ? 60 : 0) + SgrOfVga[colour & 7]);
      break;
    case ColourDepth::ConsolePalette: {
      // The console takes a bright foreground as bold (off after a reset), so a colour and
      // its bright twin differ by the bold alone; its backgrounds are the first eight.
      if (!foreground) {
        AppendNumber(40 + SgrOfVga[colour & 7]);
        break;
      }
      const bool known = Output.PenKnown;
      const bool toggle = (colour >= 8) != (known && Output.PenForeground >= 8);
      if (toggle) Output.Out += colour >= 8 ? "1" : "22";
      if (known && (Output.PenForeground & 7) == (colour & 7)) break;
      if (toggle) Output.Out += ';';
      AppendNumber(30 + SgrOfVga[colour & 7]);
      break;
    }
  }
}

void AppendPen(const Look& look) {
  if (PenFits(look)) return;
  std::string& out = Output.Out;
  out += "\x1b[";
  bool first = true;
  const auto separate = [&] {
    if (!first) out += ';';
    first = false;
  };
  const bool known = Output.PenKnown;
  if (!known) {
    separate();
    out += '0';
    Output.PenBlink = false;
  }
  if (!known || (!IsBlank(look) && look.Foreground != Output.PenForeground)) {
    separate();
    AppendColour(true, look.Foreground);
    Output.PenForeground = look.Foreground;
  }
  if (!known || look.Background != Output.PenBackground) {
    separate();
    AppendColour(false, look.Background);
    Output.PenBackground = look.Background;
  }
  if (!IsBlank(look) && look.Blink != Output.PenBlink) {
    separate();
    out += look.Blink ? "5" : "25";
    Output.PenBlink = look.Blink;
  }
  out += 'm';
  Output.PenKnown = true;
}

// The console in its 8-bit mode shows every byte from its font but these, which stay
// controls (NUL, BS, LF, FF, CR, SO, SI, Esc and the 8-bit CSI): a look-alike stands in.
uint8_t ConsoleByteOf(uint8_t code) {
  switch (code) {
    case 0:
      return ' ';
    case 8:
    case 10:
    case 12:
    case 13:
    case 14:
    case 15:
    case 27:
    case 155:
      return 0xFE;  // a small square
    default:
      return code;
  }
}

int GlyphBytes(uint8_t code) {
  return Output.Glyphs == GlyphEncoding::Utf8 ? int(Cp437ToUtf8(code).size()) : 1;
}

// Writes a cell's look where the cursor is; the grid cell's shown look is the caller's.
void AppendCell(const Look& look) {
  AppendPen(look);
  if (Output.Glyphs == GlyphEncoding::Utf8) {
    Output.Out += Cp437ToUtf8(look.Code);
  } else {
    Output.Out += char(ConsoleByteOf(look.Code));
  }
  // Autowrap is off: after the last column the cursor stays put.
  if (Output.CursorColumn < Output.Columns) {
    ++Output.CursorColumn;
  } else {
    Output.CursorRow = 0;
    Output.CursorColumn = 0;
  }
}

void ForgetPenAndCursor() {
  Output.PenKnown = false;
  Output.CursorRow = 0;
  Output.CursorColumn = 0;
}

// Puts the cursor on a terminal cell (1-based).
void AppendMove(int termColumn, int termRow) {
  Output.Out += "\x1b[";
  AppendNumber(termRow);
  if (termColumn > 1) {
    Output.Out += ';';
    AppendNumber(termColumn);
  }
  Output.Out += 'H';
  Output.CursorRow = termRow;
  Output.CursorColumn = termColumn;
}

// Puts the cursor on a grid cell. Along a row it skips forward, or writes the unchanged cells
// in between again when that is shorter.
void GoTo(int column, int row, const Row& want) {
  const int termRow = Output.OriginRow + row;
  const int termColumn = Output.OriginColumn + column;
  if (Output.CursorRow == termRow && Output.CursorColumn == termColumn) return;
  if (Output.CursorRow == termRow && Output.CursorColumn > 0 && Output.CursorColumn < termColumn) {
    const int gap = termColumn - Output.CursorColumn;
    const int skipBytes = gap == 1 ? 3 : 3 + DigitCount(gap);
    int rewriteBytes = 0;
    bool rewrite = true;
    for (int c = column - gap; c < column && rewrite; ++c) {
      rewrite = PenFits(want[c - 1]);
      rewriteBytes += GlyphBytes(want[c - 1].Code);
    }
    if (rewrite && rewriteBytes <= skipBytes) {
      for (int c = column - gap; c < column; ++c) AppendCell(want[c - 1]);
      return;
    }
    Output.Out += "\x1b[";
    if (gap > 1) AppendNumber(gap);
    Output.Out += 'C';
    Output.CursorColumn = termColumn;
  } else {
    AppendMove(termColumn, termRow);
  }
}

// Black blanks from a terminal column to the one before `end`, on the cursor's row.
void AppendBlackRun(int termColumn, int termRow, int end) {
  if (termColumn >= end) return;
  AppendMove(termColumn, termRow);
  const Look black{U' ', ' ', Black(), Black(), false};
  for (int c = termColumn; c < end; ++c) AppendCell(black);
}

// The area around the grid, black on every theme.
void AppendMargins() {
  const int gridEnd = Output.OriginColumn + screen::Columns + 1;
  for (int termRow = 1; termRow <= Output.Rows; ++termRow) {
    if (termRow <= Output.OriginRow || termRow > Output.OriginRow + Output.VisibleRows) {
      AppendBlackRun(1, termRow, Output.Columns + 1);
    } else {
      AppendBlackRun(1, termRow, Output.OriginColumn + 1);
      AppendBlackRun(gridEnd, termRow, Output.Columns + 1);
    }
  }
}

int CellsToWrite(const Row& want, const Row& shown) {
  int count = 0;
  for (int c = 0; c < screen::Columns; ++c) count += SameOnScreen(want[c], shown[c]) ? 0 : 1;
  return count;
}

// Where the row moved one cell to the left, deletes the grid's first cell so the terminal
// moves the rest itself; `shown` then holds what the terminal shows.
void ShiftIfShorter(int row, const Row& want, Row& shown) {
  Row shifted;
  std::copy(shown.begin() + 1, shown.end(), shifted.begin());
  shifted.back() = UnknownLook;
  if (CellsToWrite(want, shifted) + ShiftCostCells >= CellsToWrite(want, shown)) return;
  GoTo(1, row, want);
  Output.Out += DeleteCell;
  shown = shifted;
  // The deletion pulled the right margin in by a cell and left a blank at the line's end.
  if (Output.OriginColumn + screen::Columns < Output.Columns) {
    AppendBlackRun(Output.Columns, Output.OriginRow + row, Output.Columns + 1);
  }
}

void AppendPalette() {
  if (Output.Depth != ColourDepth::ConsolePalette) return;
  for (int colour = 0; colour < 16; ++colour) {
    const uint32_t rgb = screen::ColourRgb(Output.Want.Palette, colour);
    if (Output.ShownValid && rgb == screen::ColourRgb(Output.ShownPalette, colour)) continue;
    // The Linux console's own entry: ESC ] P, the entry's hex digit, then rrggbb.
    Output.Out += "\x1b]P";
    Output.Out += "0123456789abcdef"[colour];
    AppendHexByte(int(rgb >> 16));
    AppendHexByte(int((rgb >> 8) & 0xFF));
    AppendHexByte(int(rgb & 0xFF));
  }
}

// The cells that differ from the newest screen, row after row from where the last piece
// stopped (so every row gets its turn while screens keep coming), until the output holds
// maxBytes; false when it stopped before the last.
bool AppendChanges(size_t maxBytes) {
  const Colours want = ColoursOf(Output.Want.Palette);
  const int first = std::clamp(Output.ResumeRow, 1, Output.VisibleRows);
  for (int turn = 0; turn < Output.VisibleRows; ++turn) {
    const int row = (first - 1 + turn) % Output.VisibleRows + 1;
    const Row wantRow = RowOf(Output.Want.Cells, row, want);
    Row& shownRow = Output.ShownRows[size_t(row - 1)];
    if (CellsToWrite(wantRow, shownRow) == 0) continue;
    Output.ResumeRow = row;
    if (Output.Out.size() >= maxBytes) return false;
    ShiftIfShorter(row, wantRow, shownRow);
    for (int column = 1; column <= screen::Columns; ++column) {
      const Look& look = wantRow[size_t(column - 1)];
      Look& shown = shownRow[size_t(column - 1)];
      if (SameOnScreen(look, shown)) continue;
      if (Output.Out.size() >= maxBytes) return false;
      GoTo(column, row, wantRow);
      AppendCell(look);
      shown = look;
    }
  }
  Output.ResumeRow = 1;
  return true;
}

bool AllShown() {
  if (!Output.ShownValid) return false;
  if (Output.Depth == ColourDepth::ConsolePalette && Output.Want.Palette != Output.ShownPalette)
    return false;
  const Colours want = ColoursOf(Output.Want.Palette);
  for (int row = 1; row <= Output.VisibleRows; ++row) {
    if (CellsToWrite(RowOf(Output.Want.Cells, row, want), Output.ShownRows[size_t(row - 1)]) > 0)
      return false;
  }
  return true;
}

}  // namespace

void ResetOutput(ColourDepth colours, GlyphEncoding glyphs) {
  Output = OutputState{};
  Output.Depth = colours;
  Output.Glyphs = glyphs;
}

bool WantScreen(std::span<const uint8_t, screen::ScreenBytes> cells,
                const screen::Palette& palette) {
  return Output.Want.Take(cells, palette);
}

bool HaveWantedScreen() {
  return Output.Want.Have;
}

bool WantedScreenShown() {
  return AllShown();
}

bool LayOut(int columns, int rows) {
  Output.Columns = columns;
  Output.Rows = rows;
  Output.TooSmall = columns < screen::Columns || rows < MinRows;
  Output.VisibleRows = std::min(rows, screen::Rows);
  Output.OriginColumn = Output.TooSmall ? 0 : (columns - screen::Columns) / 2;
  Output.OriginRow = Output.TooSmall ? 0 : (rows - Output.VisibleRows) / 2;
  Output.ShownValid = false;
  Output.InFrame = false;
  return !Output.TooSmall;
}

bool GridFits() {
  return !Output.TooSmall;
}

std::string_view TakeFrame(size_t maxBytes) {
  Output.Out.clear();
  if (!Output.InFrame) Output.Out += BeginFrame;
  const size_t opened = Output.Out.size();
  if (!Output.ShownValid) {
    Output.Out += ClearAll;
    ForgetPenAndCursor();
    AppendMargins();
    for (Row& row : Output.ShownRows) row.fill(UnknownLook);
  }
  AppendPalette();
  Output.ShownPalette = Output.Want.Palette;
  Output.ShownValid = true;
  const bool whole = AppendChanges(maxBytes);
  if (Output.Out.size() == opened && !Output.InFrame) {
    Output.Out.clear();  // nothing the terminal shows changes
    return Output.Out;
  }
  Output.InFrame = !whole;
  if (whole) Output.Out += EndFrame;
  return Output.Out;
}

std::string_view CursorBelowText() {
  int lastRow = 0;
  for (int row = 1; row <= Output.VisibleRows; ++row) {
    for (int column = 1; column <= screen::Columns; ++column) {
      const int offset = screen::CellOffset(column, row);
      if (Cp437ToUnicode(Output.Want.Cells[offset]) != U' ') lastRow = row;
    }
  }
  Output.Out.clear();
  AppendMove(Output.OriginColumn + 1,
             std::min(Output.OriginRow + lastRow + 1, Output.OriginRow + Output.VisibleRows));
  return Output.Out;
}

std::string_view NoticeBytes() {
  std::string text(EnlargeNotice);
  text += " (it is " + std::to_string(Output.Columns) + " x " + std::to_string(Output.Rows) + ")";
  text.resize(std::min(text.size(), size_t(Output.Columns)));
  Output.Out.assign(ClearAll);
  Output.Out += "\x1b[";
  AppendNumber((Output.Rows + 1) / 2);
  Output.Out += ';';
  AppendNumber((Output.Columns - int(text.size())) / 2 + 1);
  Output.Out += 'H';
  Output.Out += text;
  ForgetPenAndCursor();
  return Output.Out;
}

}  // namespace host::terminal
