// The cell renderer: the ninth dot column, the palette mapping, blink, and the VGA font.

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "host/picture/renderer.h"
#include "pc/text_mode.h"

namespace {

using Cells = std::array<uint8_t, screen::ScreenBytes>;

struct Rgb {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const Rgb&) const = default;
};

void PrintTo(const Rgb& c, std::ostream* os) {
  *os << int(c.R) << "," << int(c.G) << "," << int(c.B);
}

struct Rendered {
  std::vector<uint8_t> Pixels = std::vector<uint8_t>(host::ImageBytes);

  // Four bytes make a pixel, rows running from the top. Each look-up also expects an opaque alpha,
  // so the colour tests check that as a side effect. EXPECT is used because ASSERT cannot return
  // from a function with a result.
  Rgb At(int x, int y) const {
    const size_t i = (size_t{host::ImageWidth} * y + x) * 4;
    EXPECT_EQ(Pixels[i + 3], 255);
    return {Pixels[i], Pixels[i + 1], Pixels[i + 2]};
  }
  // Dot (x, y) of the cell at column, row (1-based), x 0-8, y 0-15.
  Rgb Dot(int column, int row, int x, int y) const {
    // The cell is 1-based and the dot 0-based: dot (0, 0) of cell (80, 25) is pixel (79 * 9, 24 *
    // 16) = (711, 384).
    return At((column - 1) * host::CellWidth + x, (row - 1) * host::CellHeight + y);
  }
};

Rendered Render(const Cells& cells, const screen::Palette& palette, const host::Font& font,
                bool blinkPhaseOn) {
  Rendered r;
  host::RenderCells(cells, palette, font, blinkPhaseOn, host::Image(r.Pixels));
  return r;
}

Cells OneCell(int column, int row, uint8_t ch, uint8_t attr) {
  // The other cells stay at code 0 with attribute 0, so what surrounds the tested cell has colour
  // 0 for both glyph and background.
  Cells cells{};
  cells[screen::CellOffset(column, row)] = ch;
  cells[screen::CellOffset(column, row) + 1] = attr;
  return cells;
}

Rgb ColourOf(const screen::Palette& p, int colour) {
  // Goes the same way as the renderer should: colour number to palette entry, then each six-bit
  // component widened to eight bits.
  const int e = screen::PaletteEntryOf(colour) * 3;
  return {screen::Component8(p[e]), screen::Component8(p[e + 1]), screen::Component8(p[e + 2])};
}

// Every glyph the same: the rightmost dot of every row on, nothing else.
host::Font EighthDotFont() {
  host::Font f{};
  f.fill(0x01);
  return f;
}

// Every entry its own colour, so a wrong entry shows as a wrong colour.
screen::Palette DistinctPalette() {
  screen::Palette p{};
  for (int e = 0; e < 256; ++e) {
    p[e * 3 + 0] = static_cast<uint8_t>(e % 64);
    p[e * 3 + 1] = static_cast<uint8_t>((e * 7) % 64);
    p[e * 3 + 2] = static_cast<uint8_t>((e * 13) % 64);
  }
  return p;
}

struct NinthDotCase {
  uint8_t Char;
  bool Repeats;
};

void PrintTo(const NinthDotCase& c, std::ostream* os) {
  *os << "code " << int(c.Char);
}

class NinthDot : public testing::TestWithParam<NinthDotCase> {};

TEST_P(NinthDot, RepeatsTheEighthOnlyForTheLineDrawingCodes) {
  // Attribute 0x1F is foreground 15 on background 1. Dot 7 is the one the font sets, dot 6 shows
  // that its neighbour stays background, and dot 8 is foreground just where the code repeats it.
  const auto palette = screen::StartupPalette();
  const auto r = Render(OneCell(10, 5, GetParam().Char, 0x1F), palette, EighthDotFont(), true);
  for (int y = 0; y < host::CellHeight; ++y) {
    EXPECT_EQ(r.Dot(10, 5, 7, y), ColourOf(palette, 15)) << "row " << y;
    EXPECT_EQ(r.Dot(10, 5, 8, y), ColourOf(palette, GetParam().Repeats ? 15 : 1)) << "row " << y;
    EXPECT_EQ(r.Dot(10, 5, 6, y), ColourOf(palette, 1)) << "row " << y;
  }
}

// The cases sit on both sides of each edge of the repeating range: 0xBF and 0xE0 are just outside,
// 0xC0 and 0xDF just inside.
INSTANTIATE_TEST_SUITE_P(Codes, NinthDot,
                         testing::Values(NinthDotCase{0xBF, false}, NinthDotCase{0xC0, true},
                                         NinthDotCase{0xC4, true}, NinthDotCase{0xDB, true},
                                         NinthDotCase{0xDF, true}, NinthDotCase{0xE0, false},
                                         NinthDotCase{'A', false}, NinthDotCase{0x00, false}),
                         [](const testing::TestParamInfo<NinthDotCase>& info) {
                           // Test names may hold letters and digits but not arbitrary characters,
                           // so the code goes in as a decimal number: 0xC4 becomes Code196.
                           return "Code" + std::to_string(info.param.Char);
                         });

TEST(Renderer, MapsEveryColourThroughItsPaletteEntry) {
  const auto palette = DistinctPalette();
  host::Font font{};
  // Rows 0-7 of the glyph are lit and 8-15 are blank, so one rendering gives both colours: row 2
  // samples the foreground and row 12 the background.
  for (int y = 0; y < 8; ++y) font['x' * host::CellHeight + y] = 0xFF;  // top half on
  for (int fore = 0; fore < 16; ++fore) {
    // Backgrounds stop at 7 because bit 7 of the attribute is blink, not a fourth background bit.
    for (int back = 0; back < 8; ++back) {
      const auto r =
          Render(OneCell(1, 1, 'x', static_cast<uint8_t>(back << 4 | fore)), palette, font, true);
      EXPECT_EQ(r.Dot(1, 1, 3, 2), ColourOf(palette, fore)) << "foreground " << fore;
      EXPECT_EQ(r.Dot(1, 1, 3, 12), ColourOf(palette, back)) << "background " << back;
    }
  }
  // The mapping itself: colour 6 is entry 20, 8-15 are entries 56-63.
  const auto brown = Render(OneCell(1, 1, 'x', 0x06), palette, font, true);
  // Written out without PaletteEntryOf, so that a mistake there cannot hide in both sides of the
  // comparison. Entry 20 holds (20, 12, 4) before widening.
  EXPECT_EQ(brown.Dot(1, 1, 0, 0), (Rgb{screen::Component8(20), screen::Component8(140 % 64),
                                        screen::Component8(260 % 64)}));
  const auto white = Render(OneCell(1, 1, 'x', 0x0F), palette, font, true);
  EXPECT_EQ(white.Dot(1, 1, 0, 0), (Rgb{screen::Component8(63), screen::Component8(441 % 64),
                                        screen::Component8(819 % 64)}));
}

TEST(Renderer, ScalesSixBitComponentsToFullIntensity) {
  screen::Palette p{};
  const std::array<uint8_t, 4> six = {0, 21, 42, 63};
  const std::array<uint8_t, 4> eight = {0, 85, 170, 255};
  for (int i = 0; i < 4; ++i) {
    // Attribute 0x07 draws the solid block in colour 7, so this entry alone decides the dot. The
    // scale is 255 / 63: 21 becomes 85, where a shift by two bits would give 84.
    p[7 * 3] = p[7 * 3 + 1] = p[7 * 3 + 2] = six[i];
    const auto r = Render(OneCell(1, 1, 219, 0x07), p, host::VgaFont, true);
    EXPECT_EQ(r.Dot(1, 1, 4, 4), (Rgb{eight[i], eight[i], eight[i]}))
        << "component " << int(six[i]);
  }
}

TEST(Renderer, BlinkingCellsHideTheirGlyphInTheOffPhase) {
  const auto palette = screen::StartupPalette();
  // Attribute 0xF4: blink, background 7 (not 15), foreground red.
  const Cells cells = OneCell(40, 12, 219, 0xF4);
  // Code 219 lights all nine dots of each row, the ninth by repetition, so the on phase is all
  // foreground and the off phase all background, with no dot excepted.
  const auto on = Render(cells, palette, host::VgaFont, true);
  const auto off = Render(cells, palette, host::VgaFont, false);
  for (int y = 0; y < host::CellHeight; ++y) {
    for (int x = 0; x < host::CellWidth; ++x) {
      EXPECT_EQ(on.Dot(40, 12, x, y), ColourOf(palette, 4));
      EXPECT_EQ(off.Dot(40, 12, x, y), ColourOf(palette, 7));
    }
  }
  // Without the blink bit the phase changes nothing.
  const auto steady = Render(OneCell(40, 12, 219, 0x74), palette, host::VgaFont, false);
  EXPECT_EQ(steady.Dot(40, 12, 4, 8), ColourOf(palette, 4));
}

TEST(Renderer, PlacesEachCellInItsNineBySixteenBox) {
  const auto palette = screen::StartupPalette();
  const auto r = Render(OneCell(80, 25, 219, 0x0F), palette, host::VgaFont, true);
  // The last cell covers x 711-719 and y 384-399. Its two opposite corners are lit, while the dots
  // one to the left and one above belong to blank neighbours.
  EXPECT_EQ(r.At(719, 399), ColourOf(palette, 15));
  EXPECT_EQ(r.At(711, 384), ColourOf(palette, 15));
  EXPECT_EQ(r.At(710, 384), ColourOf(palette, 0));
  EXPECT_EQ(r.At(711, 383), ColourOf(palette, 0));
}

// The VGA font's "A", as console-data's default8x16 draws it, and its blank code 0.
TEST(VgaFont, DrawsKnownGlyphs) {
  constexpr std::array<uint8_t, 16> letterA = {0x00, 0x00, 0x10, 0x38, 0x6C, 0xC6, 0xC6, 0xFE,
                                               0xC6, 0xC6, 0xC6, 0xC6, 0x00, 0x00, 0x00, 0x00};
  const auto palette = screen::StartupPalette();
  const auto r = Render(OneCell(3, 2, 'A', 0x0E), palette, host::VgaFont, true);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 9; ++x) {
      // Bit 7 is the leftmost dot. The ninth dot has no bit in the font, and "A" lies outside the
      // repeating codes, so it must show the background.
      const bool on = x < 8 && (letterA[y] & (0x80 >> x)) != 0;
      EXPECT_EQ(r.Dot(3, 2, x, y), ColourOf(palette, on ? 14 : 0)) << "dot " << x << "," << y;
    }
  }
  for (int y = 0; y < 16; ++y) {
    // The font is one flat table of 16 bytes for each code, so the rows of code 219 start at 219 *
    // 16 = 3504.
    EXPECT_EQ(host::VgaFont[0 * 16 + y], 0) << "code 0 row " << y;
    EXPECT_EQ(host::VgaFont[219 * 16 + y], 0xFF) << "code 219 row " << y;
  }
}

// The DAC's 6 bits to 8 rounded to the nearest: v * 255 / 63 worked out by hand, halves
// nowhere (63 is odd).
TEST(DacComponent, RoundsToTheNearestEightBitValue) {
  const std::array<std::pair<uint8_t, uint8_t>, 11> cases = {{
      {0, 0},
      {1, 4},
      {2, 8},
      {10, 40},
      {21, 85},
      {31, 125},
      {32, 130},
      {42, 170},
      {50, 202},
      {62, 251},
      {63, 255},
  }};
  for (const auto& [dac, eightBit] : cases)
    EXPECT_EQ(int(screen::Component8(dac)), int(eightBit)) << "DAC " << int(dac);
}

}  // namespace
