/*
 * Draws a line inward from both screen edges, blocking between its 45 steps.
 */
#include "intro/line_wipe.h"

#include "screen/console.h"

namespace intro {

void RunLineWipe(int16_t topRow) {
  constexpr uint8_t HorizontalLine = 196;
  const int lineRow = topRow - 1;
  for (int i = 1; i <= 45; ++i) {
    screen::SetTextAttr(8);
    screen::MoveCursor(static_cast<uint8_t>(i), static_cast<uint8_t>(lineRow));
    screen::WriteChar(HorizontalLine);
    // The halves meet at i = 40, in columns 40 and 41; the last five passes redraw drawn cells.
    screen::MoveCursor(static_cast<uint8_t>(81 - i), static_cast<uint8_t>(lineRow));
    screen::WriteChar(HorizontalLine);
    // Offsets count rows from 0 and the cursor from 1, so topRow - 2 is lineRow.
    screen::MoveCells((topRow - 2) * screen::RowBytes, (topRow + 4) * screen::RowBytes,
                      screen::RowBytes);
    screen::DelayMs(15);
  }
}

}  // namespace intro
