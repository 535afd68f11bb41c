#pragma once
// The PC's 80 x 25 colour text mode: cell layout, palette and the colour-to-entry mapping.
// Header only, so the hosts can draw cells without linking the console.

#include <array>
#include <cstdint>

namespace screen {

constexpr int Columns = 80;
constexpr int Rows = 25;
constexpr int RowBytes = Columns * 2;
constexpr int ScreenBytes = Rows * RowBytes;  // 4000: what the display shows
// Display memory goes on past the shown cells; nothing writes there, the logo slide reads it.
constexpr int DisplayMemoryBytes = ScreenBytes + RowBytes;

constexpr int CellOffset(int column, int row) {
  return (row - 1) * RowBytes + (column - 1) * 2;
}

// 256 entries of red, green, blue, each component 6 bits (0-63).
using Palette = std::array<uint8_t, 768>;

// The colour-text mapping of the VGA attribute controller: colour 6 is entry 20 (brown),
// colours 8-15 are entries 56-63.
constexpr int PaletteEntryOf(int colour) {
  constexpr std::array<uint8_t, 16> entries = {0,  1,  2,  3,  4,  5,  20, 7,
                                               56, 57, 58, 59, 60, 61, 62, 63};
  return entries[colour & 15];
}

// The VGA's colour-text palette after a mode set: the BIOS loads the 64 EGA colours into
// entries 0-63 (so the 16 mapped entries hold components 0, 21, 42 and 63); the rest is black.
constexpr Palette StartupPalette() {
  Palette p{};
  for (int e = 0; e < 64; ++e) {
    // EGA 6-bit colour rgbRGB: primary bits weigh 42, secondary bits 21.
    const int r = ((e >> 2) & 1) * 42 + ((e >> 5) & 1) * 21;
    const int g = ((e >> 1) & 1) * 42 + ((e >> 4) & 1) * 21;
    const int b = ((e >> 0) & 1) * 42 + ((e >> 3) & 1) * 21;
    p[e * 3 + 0] = static_cast<uint8_t>(r);
    p[e * 3 + 1] = static_cast<uint8_t>(g);
    p[e * 3 + 2] = static_cast<uint8_t>(b);
  }
  return p;
}

// A 6-bit DAC component as an 8-bit intensity.
constexpr uint8_t Component8(uint8_t v) {
  return static_cast<uint8_t>((v * 255 + 31) / 63);
}

// A text colour (0-15) in the palette as 8-bit 0xRRGGBB.
constexpr uint32_t ColourRgb(const Palette& palette, int colour) {
  const int entry = PaletteEntryOf(colour) * 3;
  return uint32_t{Component8(palette[entry])} << 16 |
         uint32_t{Component8(palette[entry + 1])} << 8 | Component8(palette[entry + 2]);
}

}  // namespace screen
