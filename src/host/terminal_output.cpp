#include "host/terminal_output.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "host/cp437.h"

namespace host::terminal {
namespace {

constexpr std::string_view ClearAll = "\x1b[0m\x1b[2J";

constexpr std::string_view EnlargeNotice = "Please enlarge the terminal to 80 x 25";

// The palette's RGB for each of the 16 text colours, 8 bits a component.
using Colours = std::array<uint32_t, 16>;

// A cell as the terminal shows it.
struct Look {
  char32_t Glyph = U' ';
  uint8_t Code = ' ';
  uint32_t Foreground = 0;
  uint32_t Background = 0;
  bool Blink = false;
};

struct OutputState {
  // What the program presented last, and what the terminal shows.
  std::array<uint8_t, screen::ScreenBytes> WantCells{};
  screen::Palette WantPalette{};
  bool HaveWant = false;
  std::array<uint8_t, screen::ScreenBytes> ShownCells{};
  screen::Palette ShownPalette{};
  bool ShownValid = false;  // false: the next frame repaints everything
  // The terminal's size and the grid's place on it (0-based offsets).
  int Columns = screen::Columns;
  int Rows = screen::Rows;
  int OriginColumn = 0;
  int OriginRow = 0;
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

void AppendRgb(int selector, uint32_t rgb) {
  AppendNumber(selector);
  Output.Out += ";2;";
  AppendNumber(int(rgb >> 16));
  Output.Out += ';';
  AppendNumber(int((rgb >> 8) & 0xFF));
  Output.Out += ';';
  AppendNumber(int(rgb & 0xFF));
}

void ForgetPenAndCursor() {
  Output.PenKnown = false;
  Output.CursorRow = 0;
  Output.CursorColumn = 0;
}

Colours ColoursOf(const screen::Palette& palette) {
  Colours colours{};
  for (int colour = 0; colour < 16; ++colour) {
    const int entry = screen::PaletteEntryOf(colour) * 3;
    colours[colour] = uint32_t(screen::Component8(palette[entry])) << 16 |
                      uint32_t(screen::Component8(palette[entry + 1])) << 8 |
                      screen::Component8(palette[entry + 2]);
  }
  return colours;
}

Look LookOf(const std::array<uint8_t, screen::ScreenBytes>& cells, int offset,
            const Colours& colours) {
  const uint8_t code = cells[offset];
  const uint8_t attr = cells[offset + 1];
  return Look{Cp437ToUnicode(code), code, colours[attr & 15], colours[(attr >> 4) & 7],
              (attr & 0x80) != 0};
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
    AppendRgb(38, look.Foreground);
    Output.PenForeground = look.Foreground;
  }
  if (!known || look.Background != Output.PenBackground) {
    separate();
    AppendRgb(48, look.Background);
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

void AppendCell(const Look& look) {
  AppendPen(look);
  Output.Out += Cp437ToUtf8(look.Code);
  // Autowrap is off: after the last column the cursor stays put.
  if (Output.CursorColumn < Output.Columns) {
    ++Output.CursorColumn;
  } else {
    Output.CursorRow = 0;
    Output.CursorColumn = 0;
  }
}

// Puts the cursor on a grid cell. Along a row it skips forward, or writes the unchanged cells
// in between again when that is shorter.
void GoTo(int column, int row, const Colours& colours) {
  const int termRow = Output.OriginRow + row;
  const int termColumn = Output.OriginColumn + column;
  if (Output.CursorRow == termRow && Output.CursorColumn == termColumn) return;
  if (Output.CursorRow == termRow && Output.CursorColumn > 0 && Output.CursorColumn < termColumn) {
    const int gap = termColumn - Output.CursorColumn;
    const int skipBytes = gap == 1 ? 3 : 3 + DigitCount(gap);
    int rewriteBytes = 0;
    bool rewrite = true;
    for (int c = column - gap; c < column && rewrite; ++c) {
      const Look look = LookOf(Output.WantCells, screen::CellOffset(c, row), colours);
      rewrite = PenFits(look);
      rewriteBytes += int(Cp437ToUtf8(look.Code).size());
    }
    if (rewrite && rewriteBytes <= skipBytes) {
      for (int c = column - gap; c < column; ++c)
        AppendCell(LookOf(Output.WantCells, screen::CellOffset(c, row), colours));
      return;
    }
    Output.Out += "\x1b[";
    if (gap > 1) AppendNumber(gap);
    Output.Out += 'C';
  } else {
    Output.Out += "\x1b[";
    AppendNumber(termRow);
    if (termColumn > 1) {
      Output.Out += ';';
      AppendNumber(termColumn);
    }
    Output.Out += 'H';
    Output.CursorRow = termRow;
  }
  Output.CursorColumn = termColumn;
}

void AppendChanges(bool all) {
  const Colours want = ColoursOf(Output.WantPalette);
  const Colours shown = ColoursOf(Output.ShownPalette);
  for (int row = 1; row <= screen::Rows; ++row) {
    for (int column = 1; column <= screen::Columns; ++column) {
      const int offset = screen::CellOffset(column, row);
      const Look look = LookOf(Output.WantCells, offset, want);
      if (!all && SameOnScreen(look, LookOf(Output.ShownCells, offset, shown))) continue;
      GoTo(column, row, want);
      AppendCell(look);
    }
  }
}

}  // namespace

void ResetOutput() {
  Output = OutputState{};
}

bool WantScreen(std::span<const uint8_t, screen::ScreenBytes> cells,
                const screen::Palette& palette) {
  if (Output.HaveWant && std::equal(cells.begin(), cells.end(), Output.WantCells.begin()) &&
      palette == Output.WantPalette)
    return false;
  std::copy(cells.begin(), cells.end(), Output.WantCells.begin());
  Output.WantPalette = palette;
  Output.HaveWant = true;
  return true;
}

bool HaveWantedScreen() {
  return Output.HaveWant;
}

bool WantedScreenShown() {
  return Output.ShownValid && Output.WantCells == Output.ShownCells &&
         Output.WantPalette == Output.ShownPalette;
}

bool LayOut(int columns, int rows) {
  Output.Columns = columns;
  Output.Rows = rows;
  Output.TooSmall = columns < screen::Columns || rows < screen::Rows;
  Output.OriginColumn = Output.TooSmall ? 0 : (columns - screen::Columns) / 2;
  Output.OriginRow = Output.TooSmall ? 0 : (rows - screen::Rows) / 2;
  Output.ShownValid = false;
  return !Output.TooSmall;
}

bool GridFits() {
  return !Output.TooSmall;
}

std::string_view TakeFrame() {
  Output.Out.clear();
  const bool all = !Output.ShownValid;
  if (all) {
    Output.Out += ClearAll;
    ForgetPenAndCursor();
  }
  AppendChanges(all);
  Output.ShownCells = Output.WantCells;
  Output.ShownPalette = Output.WantPalette;
  Output.ShownValid = true;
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
