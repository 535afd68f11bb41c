#pragma once
// The screen on which the user picks one of the pack's three text files, or Exit.

#include <string_view>

namespace browser {

// Draws the menu, fades it in and lets the user move the bar until Enter. Leaves the file
// name in ChosenFileName, or sets ExitChosen (the name then stays as it was). The picture
// stays shown and the cursor rests at column 1 of the row below the chosen row.
void RunFileMenu();

std::string_view ChosenFileName();
bool ExitChosen();
void ClearExitChosen();

void ZeroFileMenuState();

}  // namespace browser
