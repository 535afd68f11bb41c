#include "host/terminal/terminal_cells.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "host/picture/cp437.h"

namespace host::terminal {
namespace {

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

Look LookOf(const std::array<uint8_t, screen::ScreenBytes>& cells, int offset,
            const Colours& colours) {
  const uint8_t code = cells[offset];
  const uint8_t attr = cells[offset + 1];
  return Look{Cp437ToUnicode(code), code, colours[attr & 15], colours[(attr >> 4) & 7],
              (attr & 0x80) != 0};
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

}  // namespace

Colours ColoursOf(const screen::Palette& palette, ColourDepth depth) {
  Colours colours{};
  for (int colour = 0; colour < 16; ++colour) {
    const uint32_t rgb = screen::ColourRgb(palette, colour);
    switch (depth) {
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
  return IsBlank(a) || (a.Foreground == b.Foreground && a.Blink == b.Blink);
}

void CellWriter::AppendNumber(int value) {
  char digits[12];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  Out_.append(digits, end);
}

void CellWriter::AppendHexByte(int value) {
  constexpr std::string_view Digits = "0123456789abcdef";
  Out_ += Digits[(value >> 4) & 15];
  Out_ += Digits[value & 15];
}

bool CellWriter::PenFits(const Look& look) const {
  return PenKnown_ && look.Background == PenBackground_ &&
         (IsBlank(look) || (look.Foreground == PenForeground_ && look.Blink == PenBlink_));
}

void CellWriter::AppendColour(bool foreground, uint32_t colour) {
  switch (Depth_) {
    case ColourDepth::Direct:
      AppendNumber(foreground ? 38 : 48);
      Out_ += ";2;";
      AppendNumber(int(colour >> 16));
      Out_ += ';';
      AppendNumber(int((colour >> 8) & 0xFF));
      Out_ += ';';
      AppendNumber(int(colour & 0xFF));
      break;
    case ColourDepth::Indexed256:
      AppendNumber(foreground ? 38 : 48);
      Out_ += ";5;";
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
      const bool toggle = (colour >= 8) != (PenKnown_ && PenForeground_ >= 8);
      if (toggle) Out_ += colour >= 8 ? "1" : "22";
      if (PenKnown_ && (PenForeground_ & 7) == (colour & 7)) break;
      if (toggle) Out_ += ';';
      AppendNumber(30 + SgrOfVga[colour & 7]);
      break;
    }
  }
}

void CellWriter::AppendPen(const Look& look) {
  if (PenFits(look)) return;
  Out_ += "\x1b[";
  bool first = true;
  const auto separate = [&] {
    if (!first) Out_ += ';';
    first = false;
  };
  const bool known = PenKnown_;
  if (!known) {
    separate();
    Out_ += '0';
    PenBlink_ = false;
  }
  if (!known || (!IsBlank(look) && look.Foreground != PenForeground_)) {
    separate();
    AppendColour(true, look.Foreground);
    PenForeground_ = look.Foreground;
  }
  if (!known || look.Background != PenBackground_) {
    separate();
    AppendColour(false, look.Background);
    PenBackground_ = look.Background;
  }
  if (!IsBlank(look) && look.Blink != PenBlink_) {
    separate();
    Out_ += look.Blink ? "5" : "25";
    PenBlink_ = look.Blink;
  }
  Out_ += 'm';
  PenKnown_ = true;
}

int CellWriter::GlyphBytes(uint8_t code) const {
  return Glyphs_ == GlyphEncoding::Utf8 ? int(Cp437ToUtf8(code).size()) : 1;
}

void CellWriter::AppendCell(const Look& look) {
  AppendPen(look);
  if (Glyphs_ == GlyphEncoding::Utf8) {
    Out_ += Cp437ToUtf8(look.Code);
  } else {
    Out_ += char(ConsoleByteOf(look.Code));
  }
  // Autowrap is off: after the last column the cursor stays put, where the next glyph would
  // overwrite this one.
  if (CursorColumn_ < Columns_) {
    ++CursorColumn_;
  } else {
    CursorRow_ = 0;
    CursorColumn_ = 0;
  }
}

void CellWriter::AppendMove(int termColumn, int termRow) {
  Out_ += "\x1b[";
  AppendNumber(termRow);
  if (termColumn > 1) {
    Out_ += ';';
    AppendNumber(termColumn);
  }
  Out_ += 'H';
  CursorRow_ = termRow;
  CursorColumn_ = termColumn;
}

void CellWriter::AppendForward(int cells) {
  Out_ += "\x1b[";
  if (cells > 1) AppendNumber(cells);
  Out_ += 'C';
  CursorColumn_ += cells;
}

void CellWriter::ForgetPenAndCursor() {
  PenKnown_ = false;
  CursorRow_ = 0;
  CursorColumn_ = 0;
}

}  // namespace host::terminal
