/*
 * Runs a blocking menu that picks a sound device and a mixing rate with the cursor keys until
 * Enter is pressed. Each pass redraws the row just left, the rate and the current row, then waits
 * for a key and acts on it. The device goes back through the reference parameter, while the rate
 * and the volume slide flag stay in the shared state for the two getters, which give 0 until the
 * menu has run.
 */
#include "music/device_menu.h"

#include <array>
#include <string_view>

#include "assets/assets.h"
#include "music/music_control.h"
#include "screen/console.h"
#include "screen/palette_fader.h"
#include "screen/uncrunch.h"

namespace music {
namespace {

constexpr int16_t FirstRow = 8;
constexpr int16_t LastRow = 13;
constexpr int16_t ProRow = 12;  // the same card as the row above, but without volume slides
constexpr uint8_t ItemColumn = 25;
constexpr uint8_t RateColumn = 36;
constexpr uint8_t RateRow = 16;

constexpr uint8_t PlainAttr = 8;         // dark grey on black
constexpr uint8_t HighlightAttr = 0x70;  // black on light grey

constexpr uint16_t LowestRate = 5000;
constexpr uint16_t StartRate = 10000;
constexpr uint16_t HighestRate = 44000;
constexpr uint16_t RateStep = 1000;

constexpr uint16_t Running = 1;
constexpr uint16_t Done = 2;

struct Item {
  std::string_view Text;  // 31 characters, the name centred between blanks
  uint16_t Device;
};

// Indexed by row - FirstRow, so the order here is the order on the screen and ProRow must keep
// matching its entry.
constexpr std::array<Item, LastRow - FirstRow + 1> Items = {{
    {"           No  Sound           ", NoSound},
    {"          PC Squeaker          ", 0},
    {"          DAC on LPT1          ", 1},
    {"         Sound Blaster         ", 7},
    {"       Sound Blaster Pro       ", 7},
    {"  Disney Sound Source on LPT1  ", 11},
}};

struct DeviceMenuState {
  uint16_t MixRate = 0;
  uint16_t SkipVolumeSlides = 0;
  int16_t CurrentRow = 0;
  int16_t PreviousRow = 0;
  uint16_t DoneFlag = 0;
  uint8_t Key = 0;
  uint8_t SecondKey = 0;
};

DeviceMenuState State;

void DrawItem(int16_t row) {
  screen::MoveCursor(ItemColumn, static_cast<uint8_t>(row));
  screen::WriteText(Items[static_cast<size_t>(row - FirstRow)].Text);
  screen::EndLine();
}

// Always columns 36-40, right-aligned: " MHz" from the image stays behind it.
void DrawRate() {
  screen::MoveCursor(RateColumn, RateRow);
  // A rate below 10000 has four digits; the blank overwrites the leading 1 when 10000 drops to
  // 9000.
  if (State.MixRate < 10000) screen::WriteChar(' ');
  screen::WriteNumber(State.MixRate);
  screen::EndLine();
}

void ReadMenuKey() {
  while (!screen::KeyWaiting()) {
  }
  State.Key = screen::ReadKey();
  // A first byte of 0 announces a second one with the scan code. SecondKey keeps its old value
  // after a plain key, which is why ActOnKey looks at it only when Key is 0.
  if (State.Key == 0) State.SecondKey = screen::ReadKey();
  // Taken before ActOnKey moves CurrentRow, so the next pass knows which row to draw plain.
  State.PreviousRow = State.CurrentRow;
}

void ActOnKey() {
  if (State.Key == screen::keys::Enter) {
    State.DoneFlag = Done;
    return;
  }
  if (State.Key != 0) return;
  switch (State.SecondKey) {
    case screen::keys::Up:
      State.CurrentRow = State.CurrentRow == FirstRow ? LastRow : State.CurrentRow - 1;
      break;
    case screen::keys::Down:
      State.CurrentRow = State.CurrentRow == LastRow ? FirstRow : State.CurrentRow + 1;
      break;
    case screen::keys::Left:
      // Steps of 1000 from 10000 land exactly on 5000 and 44000, so testing before the step is
      // enough to keep the rate in range.
      if (State.MixRate > LowestRate) State.MixRate -= RateStep;
      break;
    case screen::keys::Right:
      if (State.MixRate < HighestRate) State.MixRate += RateStep;
      break;
    default:
      break;
  }
}

}  // namespace

void RunDeviceMenu(uint16_t& device) {
  screen::ClearScreen();
  screen::FadeOut(1);
  State.CurrentRow = FirstRow;
  // Any row of the table other than the first would do: the first pass draws it plain.
  State.PreviousRow = FirstRow + 1;
  State.DoneFlag = Running;
  State.MixRate = StartRate;
  screen::Uncrunch(assets::DeviceMenuScreen, screen::TextScreen());
  screen::FadeIn(5);
  do {
    screen::SetTextAttr(PlainAttr);
    // The plain row comes first: after Left or Right both rows are the same, and the highlight
    // must be drawn last to remain.
    DrawItem(State.PreviousRow);
    DrawRate();
    screen::SetTextAttr(HighlightAttr);
    DrawItem(State.CurrentRow);
    ReadMenuKey();
    ActOnKey();
  } while (State.DoneFlag != Done);
  State.SkipVolumeSlides = 0;
  device = Items[static_cast<size_t>(State.CurrentRow - FirstRow)].Device;
  // Both Sound Blaster rows give device 7, so the row, not the device, has to decide this flag.
  if (State.CurrentRow == ProRow) State.SkipVolumeSlides = 1;
}

uint16_t MixRate() {
  return State.MixRate;
}

uint16_t SkipVolumeSlides() {
  return State.SkipVolumeSlides;
}

void ZeroDeviceMenuState() {
  State = DeviceMenuState{};
}

}  // namespace music
