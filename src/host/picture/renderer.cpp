#include "host/picture/renderer.h"

namespace host {
namespace {

constexpr uint64_t FramesPerBlinkPhase = 16;

struct Rgba {
  uint8_t R, G, B, A;
};

Rgba ColourOf(const screen::Palette& palette, int colour) {
  const uint32_t rgb = screen::ColourRgb(palette, colour);
  return {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb), 255};
}

// The ninth dot column: the line-drawing codes carry their eighth dot on, so that
// horizontal lines join across cells; every other glyph gets the background.
bool RepeatsEighthDot(uint8_t ch) {
  return ch >= 0xC0 && ch <= 0xDF;
}

}  // namespace

void RenderCells(std::span<const uint8_t, screen::ScreenBytes> cells,
                 const screen::Palette& palette, const Font& font, bool blinkPhaseOn,
                 Image pixels) {
  std::array<Rgba, 16> colours;
  for (int c = 0; c < 16; ++c) colours[c] = ColourOf(palette, c);

  for (int row = 0; row < screen::Rows; ++row) {
    for (int column = 0; column < screen::Columns; ++column) {
      const int offset = screen::CellOffset(column + 1, row + 1);
      const uint8_t ch = cells[offset];
      const uint8_t attr = cells[offset + 1];
      const Rgba fore = colours[attr & 0x0F];
      const Rgba back = colours[(attr >> 4) & 0x07];
      const bool hidden = (attr & 0x80) != 0 && !blinkPhaseOn;
      for (int y = 0; y < CellHeight; ++y) {
        const uint8_t dots = hidden ? 0 : font[ch * CellHeight + y];
        const bool ninth = RepeatsEighthDot(ch) && (dots & 1) != 0;
        uint8_t* p =
            &pixels[(size_t{ImageWidth} * (row * CellHeight + y) + column * CellWidth) * 4];
        for (int x = 0; x < CellWidth; ++x, p += 4) {
          const bool on = x < 8 ? (dots & (0x80 >> x)) != 0 : ninth;
          const Rgba& c = on ? fore : back;
          p[0] = c.R;
          p[1] = c.G;
          p[2] = c.B;
          p[3] = c.A;
        }
      }
    }
  }
}

bool HasBlinkingCells(std::span<const uint8_t, screen::ScreenBytes> cells) {
  for (size_t offset = 1; offset < cells.size(); offset += 2)
    if ((cells[offset] & 0x80) != 0) return true;
  return false;
}

bool BlinkPhaseOn(uint64_t nowUs) {
  return RetraceAt(nowUs) / FramesPerBlinkPhase % 2 == 0;
}

uint64_t NextBlinkFlipUs(uint64_t nowUs) {
  const uint64_t next = RetraceAt(nowUs) / FramesPerBlinkPhase + 1;
  return RetraceStartUs(next * FramesPerBlinkPhase);
}

}  // namespace host
