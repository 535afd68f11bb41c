#pragma once
// The terminal host's output: what the terminal shows, the newest screen the program
// presented, and the bytes that turn the one into the other (the cells that changed, rows
// that moved one cell shifted in the terminal, each frame wrapped as one synchronized update).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "host/terminal/terminal.h"
#include "pc/text_mode.h"

namespace host::terminal {

// Forgets everything: nothing presented, nothing known shown, an 80 x 25 terminal.
void ResetOutput(ColourDepth colours, GlyphEncoding glyphs);

// Records the newest screen; false when it is the one recorded last.
bool WantScreen(std::span<const uint8_t, screen::ScreenBytes> cells,
                const screen::Palette& palette);
bool HaveWantedScreen();
// The terminal shows (or is being sent) the newest screen.
bool WantedScreenShown();

// Places the grid on a terminal of this size, centred; the next frame repaints everything.
// On 24 rows the grid's rows 1 to 24 are shown. False when the grid does not fit.
bool LayOut(int columns, int rows);
bool GridFits();

// The bytes that bring the terminal from what it shows towards the newest screen (everything,
// margins included, after a lay-out), the cells written from then on counted as shown. At
// most about maxBytes of cells: the rest follows in the next piece, diffed against whatever
// screen is newest by then, so a slow terminal is never sent the rest of a screen already
// replaced. Valid until the next call here.
std::string_view TakeFrame(size_t maxBytes = SIZE_MAX);
// The cursor to the start of the row below the newest screen's last text (its top row when it
// is blank, as after a final clear), where the shell's prompt goes once the program ends.
std::string_view CursorBelowText();
// The notice of a terminal too small for the grid, on a cleared screen.
std::string_view NoticeBytes();

}  // namespace host::terminal
