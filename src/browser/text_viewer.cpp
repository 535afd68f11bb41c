#include "browser/text_viewer.h"

#include <array>

#include "assets/assets.h"
#include "browser/file_menu.h"
#include "browser/line_reader.h"
#include "screen/console.h"
#include "screen/uncrunch.h"

namespace browser {
namespace {

namespace keys = screen::keys;

constexpr int MaxLines = 200;
// 19 text rows, of which a page scrolls 17.
constexpr int WindowRows = 19;
constexpr int PageLines = 17;
// PgUp goes to line 1 from a top line up to this; PgDn steps a whole page only while more
// than this many lines follow the top line, else it lands on the bottom limit.
constexpr int PgUpToFirstLineFrom = 23;
constexpr int PgDnFullPageAfter = 44;
constexpr uint8_t TextColumn = 6;
constexpr uint8_t FirstTextRow = 4;
constexpr uint8_t TitleRow = 2;
constexpr uint8_t TitleCentre = 41;
constexpr uint8_t TitleAttr = 7;    // light grey on black
constexpr uint8_t TextColour = 15;  // white
// The window's last row ends at column 80, so its line is cut to the row's 75 cells.
constexpr size_t LastRowWidth = 75;

// Where each checked statement of the load stands, shown in the failure report as
// segment:offset: one fixed value per statement, so a report names the one that failed.
constexpr uint32_t OpenLocation = 0x0A1C'0127;
constexpr uint32_t AtEndLocation = 0x0A1C'0149;
constexpr uint32_t ReadLocation = 0x0A1C'0175;
constexpr uint32_t CloseLocation = 0x0A1C'01A0;

struct ViewerState {
  std::array<TextLine, MaxLines> TextLines{};
  uint16_t LineCount = 0;
  uint16_t TopLine = 0;
};

ViewerState State;

void Check(uint16_t code, uint32_t location) {
  if (code != 0) screen::FailIo(code, location);
}

void LoadTextFile() {
  Check(OpenTextFile(ChosenFileName()), OpenLocation);
  State.LineCount = 0;
  for (;;) {
    bool atEnd = false;
    Check(TextFileAtEnd(atEnd), AtEndLocation);
    if (atEnd || State.LineCount >= MaxLines) break;
    Check(ReadTextLine(State.TextLines[State.LineCount]), ReadLocation);
    ++State.LineCount;
  }
  Check(CloseTextFile(), CloseLocation);
}

uint16_t BottomLimit() {
  return State.LineCount >= PageLines + 1 ? State.LineCount - PageLines : 1;
}

// Up and Down move a line within the limits; PgUp and PgDn a page, or to a limit.
uint16_t ScrolledTopLine(uint8_t key) {
  const int top = State.TopLine;
  switch (key) {
    case keys::Up:
      return top > 1 ? top - 1 : top;
    case keys::Down:
      return top + PageLines < State.LineCount ? top + 1 : top;
    case keys::PgUp:
      return top > PgUpToFirstLineFrom ? top - PageLines : 1;
    case keys::PgDn:
      return top + PgDnFullPageAfter < State.LineCount ? top + PageLines : BottomLimit();
    default:
      return top;
  }
}

void WritePadded(std::string_view text, size_t width) {
  screen::WriteText(text);
  screen::WriteText({}, static_cast<int>(width - text.size()));
}

// One run of writes from column 6 of row 4: the text output wraps each 80-character line
// into the next row's margin, and the last line is cut to end at column 80 of row 22.
void DrawTextWindow() {
  screen::MoveCursor(TextColumn, FirstTextRow);
  for (int k = 0; k < WindowRows - 1; ++k) WritePadded(TextLines(State.TopLine + k), MaxLineLength);
  WritePadded(TextLines(State.TopLine + WindowRows - 1).substr(0, LastRowWidth), LastRowWidth);
}

void WriteTitle() {
  const std::string_view title = ChosenFileName();
  screen::SetTextAttr(TitleAttr);
  screen::MoveCursor(static_cast<uint8_t>(TitleCentre - title.size() / 2), TitleRow);
  screen::WriteText(title);
}

}  // namespace

void ViewTextFile() {
  ClearExitChosen();
  screen::ClearScreen();
  RunFileMenu();
  if (ExitChosen()) return;
  LoadTextFile();
  State.TopLine = 1;
  bool redraw = true;
  bool quit = false;
  screen::Uncrunch(assets::ViewerFrame, screen::TextScreen());
  WriteTitle();
  while (!quit) {
    screen::SetTextColour(TextColour);
    if (redraw) {
      DrawTextWindow();
      redraw = false;
    }
    const uint8_t key = screen::ReadKey();
    if (key == 0) {
      const uint16_t shownTopLine = State.TopLine;
      State.TopLine = ScrolledTopLine(screen::ReadKey());
      redraw = State.TopLine != shownTopLine;
    } else if (key == keys::Esc) {
      quit = true;
    }
  }
}

uint16_t LineCount() {
  return State.LineCount;
}

std::string_view TextLines(int number) {
  if (number < 1 || number > State.LineCount) return {};
  return State.TextLines[number - 1].View();
}

uint16_t TopLine() {
  return State.TopLine;
}

void ZeroViewerState() {
  State = ViewerState{};
}

}  // namespace browser
