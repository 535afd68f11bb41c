#pragma once
// One pass of the file browser: the file menu, then the chosen file in the viewer until Esc.

#include <cstdint>
#include <string_view>

namespace browser {

// Ends at once when the file menu's Exit row was chosen (browser::ExitChosen).
void ViewTextFile();

// What the last load holds: lines 1 to LineCount (a line above it reads as empty), and the
// line shown in the window's first row.
uint16_t LineCount();
std::string_view TextLines(int number);
uint16_t TopLine();

void ZeroViewerState();

}  // namespace browser
