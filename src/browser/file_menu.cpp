/*
 * Runs a loop over four menu rows: each pass repaints the row just left and the current one, then
 * waits for a key. The outcome stays in one shared state, as a file name or an exit flag, for
 * callers to read afterwards. A run can set the flag but does not reset it, so the caller clears
 * it first.
 */
#include "browser/file_menu.h"

#include <array>
#include <cstdint>

#include "assets/assets.h"
#include "screen/console.h"
#include "screen/palette_fader.h"
#include "screen/uncrunch.h"

namespace browser {
namespace {

constexpr uint8_t FirstRow = 12;
constexpr uint8_t ExitRow = 15;
constexpr uint8_t ItemColumn = 25;
constexpr uint8_t PlainAttr = 8;
constexpr uint8_t BarAttr = 0x70;

// Each item is centred in 30 cells, standing exactly on its label in the picture.
constexpr std::array<std::string_view, 4> FileMenuItems = {
    "       Information File       ",
    "    Distribution Site List    ",
    "      KOV Member Listing      ",
    "             Exit             ",
};
// In row order from FirstRow; Exit has no entry, so its row must be ruled out before indexing.
constexpr std::array<std::string_view, 3> FileNames = {"KOV-0793.NFO", "KOV-0793.SIT",
                                                       "KOV-0793.MEM"};

struct FileMenuState {
  std::string_view ChosenFileName;
  bool ExitChosen = false;
};

FileMenuState State;

void WriteItem(uint8_t row, uint8_t attr) {
  screen::SetTextAttr(attr);
  screen::MoveCursor(ItemColumn, row);
  screen::WriteText(FileMenuItems[row - FirstRow]);
  screen::EndLine();
}

}  // namespace

void RunFileMenu() {
  screen::Uncrunch(assets::FileMenuScreen, screen::TextScreen());
  screen::FadeIn(5);
  uint8_t currentRow = FirstRow;
  uint8_t previousRow = FirstRow + 1;
  bool chosen = false;
  while (!chosen) {
    // Plain comes first: after a key that moves nothing both rows are equal, and the bar must win.
    WriteItem(previousRow, PlainAttr);
    WriteItem(currentRow, BarAttr);
    // A polled wait: the console's poll sleeps for input while nothing changes.
    while (!screen::KeyWaiting()) {
    }
    const uint8_t key = screen::ReadKey();
    previousRow = currentRow;
    if (key == 0) {
      // A zero byte announces an extended key; its second byte is taken here, or the next pass
      // would read it as a key.
      const uint8_t second = screen::ReadKey();
      if (second == screen::keys::Down) {
        currentRow = currentRow == ExitRow ? FirstRow : static_cast<uint8_t>(currentRow + 1);
      } else if (second == screen::keys::Up) {
        currentRow = currentRow == FirstRow ? ExitRow : static_cast<uint8_t>(currentRow - 1);
      }
    } else if (key == screen::keys::Enter) {
      chosen = true;
    } else if (key == screen::keys::Esc) {
      // Esc only moves the bar to Exit; Enter must still confirm it.
      currentRow = ExitRow;
    }
  }
  if (currentRow == ExitRow) {
    State.ExitChosen = true;
  } else {
    State.ChosenFileName = FileNames[currentRow - FirstRow];
  }
}

std::string_view ChosenFileName() {
  return State.ChosenFileName;
}

bool ExitChosen() {
  return State.ExitChosen;
}

void ClearExitChosen() {
  State.ExitChosen = false;
}

void ZeroFileMenuState() {
  State = FileMenuState{};
}

}  // namespace browser
