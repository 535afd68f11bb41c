#pragma once
// One pass of the file browser: the file menu, then the chosen file in the viewer until Esc.

namespace browser {

void ViewTextFile();
// Set when the file menu's Exit row was chosen.
bool ExitChosen();

}  // namespace browser
