#pragma once
// Cells to pixels as the VGA draws its colour text mode: 9 x 16 dots a cell, 720 x 400 in
// all. One code path for the window and for PNG snapshots.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/text_mode.h"

namespace host {

constexpr int CellWidth = 9;
constexpr int CellHeight = 16;
constexpr int ImageWidth = screen::Columns * CellWidth;  // 720
constexpr int ImageHeight = screen::Rows * CellHeight;   // 400
constexpr size_t ImageBytes = size_t{ImageWidth} * ImageHeight * 4;

// 256 glyphs of 16 rows, one byte a row, leftmost dot in the high bit.
using Font = std::array<uint8_t, 256 * CellHeight>;

// console-data's default8x16 in code page 437 order, converted at build time.
extern const Font VgaFont;

// RGBA pixels, row by row, 4 bytes a pixel.
using Image = std::span<uint8_t, ImageBytes>;

// Draws the 80 x 25 cells in the palette's colours. blinkPhaseOn false hides the glyphs of
// cells with the blink bit set; their background shows as always.
void RenderCells(std::span<const uint8_t, screen::ScreenBytes> cells,
                 const screen::Palette& palette, const Font& font, bool blinkPhaseOn, Image pixels);

// The visual bell of the hosts that draw pixels: white at this opacity over the picture,
// this long.
constexpr uint64_t BellFlashUs = 100'000;
constexpr uint8_t BellFlashAlpha = 96;

// Whether any cell has its blink bit set.
bool HasBlinkingCells(std::span<const uint8_t, screen::ScreenBytes> cells);

// The VGA's 70 Hz retrace on a host's clock: the retrace under way at a moment, and the
// moment a retrace starts (rounded up, so that it is never a microsecond early).
constexpr uint64_t RetraceHz = 70;
constexpr uint64_t RetraceAt(uint64_t us) {
  return us * RetraceHz / 1'000'000;
}
constexpr uint64_t RetraceStartUs(uint64_t retrace) {
  return (retrace * 1'000'000 + RetraceHz - 1) / RetraceHz;
}

// The blink phase on a host's clock: it flips every 16 frames of the retrace.
bool BlinkPhaseOn(uint64_t nowUs);
uint64_t NextBlinkFlipUs(uint64_t nowUs);

}  // namespace host
