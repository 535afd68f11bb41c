// The terminal host's output in each colour depth, on 24 rows and around a grid that moves,
// read back by a terminal emulator: the SGR codes actually sent, the cells they make, the
// Linux console's palette entries, whole frames, the last screen at the end.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host/terminal/terminal.h"
#include "support/rows.h"
#include "terminal_peer.h"

namespace terminal_test {
namespace {

// The SGR colour number of each VGA colour (red and blue swap places; 8-15 the bright ones).
constexpr std::array<int, 16> SgrOfVga = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

// Every code over every pair of colours, blinking in part.
Cells ColourfulScreen() {
  Cells cells{};
  for (int i = 0; i < screen::ScreenBytes / 2; ++i) {
    cells[i * 2] = uint8_t('A' + i % 26);
    cells[i * 2 + 1] = uint8_t(i % 256);
  }
  return cells;
}

// The Linux console's palette sequences (ESC ] P, an entry's hex digit, rrggbb) taken out of
// the bytes, which libvterm does not know, into entry -> RGB.
std::map<int, uint32_t> TakeConsolePalette(std::string& bytes) {
  std::map<int, uint32_t> entries;
  for (size_t at = bytes.find("\x1b]P"); at != std::string::npos; at = bytes.find("\x1b]P", at)) {
    const std::string sequence = bytes.substr(at + 3, 7);
    entries[std::stoi(sequence.substr(0, 1), nullptr, 16)] =
        uint32_t(std::stoul(sequence.substr(1), nullptr, 16));
    bytes.erase(at, 10);
  }
  return entries;
}

bool Near(uint32_t a, uint32_t b, int most) {
  for (int shift = 0; shift <= 16; shift += 8) {
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > most) return false;
  }
  return true;
}

// xterm's colours 16-255 (libvterm's own cube differs): a 6 x 6 x 6 cube, then 24 greys.
uint32_t XtermRgb(int index) {
  constexpr std::array<uint32_t, 6> Levels = {0, 95, 135, 175, 215, 255};
  if (index >= 232) return uint32_t(8 + 10 * (index - 232)) * 0x010101;
  const int cube = index - 16;
  return Levels[size_t(cube / 36)] << 16 | Levels[size_t(cube / 6 % 6)] << 8 |
         Levels[size_t(cube % 6)];
}

struct DepthCase {
  const char* Name;
  host::ColourDepth Depth;
  const char* ForegroundSgr;  // how a foreground colour starts in the codes sent
};

using test_support::PrintTo;

class TerminalColours : public ::testing::TestWithParam<DepthCase> {};

TEST_P(TerminalColours, CellsReadBackInTheirColours) {
  const DepthCase& c = GetParam();
  PipeTerminal terminal(0, c.Depth);
  ASSERT_TRUE(terminal.Host);
  const Cells cells = ColourfulScreen();
  const screen::Palette palette =
      c.Depth == host::ColourDepth::Indexed16 ? screen::StartupPalette() : DistinctPalette(3);
  terminal.Host->Present(cells, palette);
  std::string bytes = terminal.Output.Take();
  const std::map<int, uint32_t> consoleEntries = TakeConsolePalette(bytes);
  EXPECT_NE(bytes.find(c.ForegroundSgr), std::string::npos) << c.ForegroundSgr;
  VtermPeer peer;
  peer.Feed(bytes);

  for (int row = 0; row < screen::Rows; ++row) {
    for (int column = 0; column < screen::Columns; ++column) {
      const int offset = screen::CellOffset(column + 1, row + 1);
      const int fg = cells[offset + 1] & 15;
      const int bg = (cells[offset + 1] >> 4) & 7;
      const VtermPeer::Cell shown = peer.At(row, column);
      SCOPED_TRACE(testing::Message() << "row " << row + 1 << " column " << column + 1);
      ASSERT_EQ(shown.Glyph, char32_t(cells[offset]));
      switch (c.Depth) {
        case host::ColourDepth::Direct:
          ASSERT_EQ(shown.Foreground, RgbOf(palette, fg));
          ASSERT_EQ(shown.Background, RgbOf(palette, bg));
          break;
        case host::ColourDepth::Indexed256:
          // xterm's cube has steps of 95 at most: the nearest is within half of one.
          ASSERT_GE(shown.ForegroundIndex, 16);
          ASSERT_TRUE(Near(XtermRgb(shown.ForegroundIndex), RgbOf(palette, fg), 48))
              << std::hex << RgbOf(palette, fg) << std::dec << " as " << shown.ForegroundIndex;
          ASSERT_TRUE(Near(XtermRgb(shown.BackgroundIndex), RgbOf(palette, bg), 48));
          break;
        case host::ColourDepth::Indexed16:
          // The VGA's own colours are their SGR colours one to one.
          ASSERT_EQ(shown.ForegroundIndex, SgrOfVga[fg]);
          ASSERT_EQ(shown.BackgroundIndex, SgrOfVga[bg]);
          break;
        case host::ColourDepth::ConsolePalette:
          // The console shows bright foregrounds as bold; its entries hold the palette.
          ASSERT_EQ(shown.ForegroundIndex, SgrOfVga[fg & 7]);
          ASSERT_EQ(shown.Bold, fg >= 8);
          ASSERT_EQ(shown.BackgroundIndex, SgrOfVga[bg]);
          break;
      }
    }
  }
  if (c.Depth == host::ColourDepth::ConsolePalette) {
    ASSERT_EQ(consoleEntries.size(), 16u);
    for (int colour = 0; colour < 16; ++colour)
      EXPECT_EQ(consoleEntries.at(colour), RgbOf(palette, colour)) << "entry " << colour;
  } else {
    EXPECT_TRUE(consoleEntries.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, TerminalColours,
                         ::testing::Values(DepthCase{"24bit", host::ColourDepth::Direct, "38;2;"},
                                           DepthCase{"256", host::ColourDepth::Indexed256, "38;5;"},
                                           DepthCase{"16", host::ColourDepth::Indexed16, "[0;3"},
                                           DepthCase{"console", host::ColourDepth::ConsolePalette,
                                                     "1;3"}),
                         test_support::RowName());

// A fade on the Linux console changes only its palette entries, exactly, and every end puts
// the console's own palette back.
TEST(TerminalConsolePalette, FadeStepsSetTheEntriesAndTheEndResetsThem) {
  PipeTerminal terminal(0, host::ColourDepth::ConsolePalette);
  ASSERT_TRUE(terminal.Host);
  const Cells cells = ColourfulScreen();
  screen::Palette palette = screen::StartupPalette();
  terminal.Host->Present(cells, palette);
  terminal.Output.Take();
  for (int step = 1; step <= 3; ++step) {
    for (uint8_t& component : palette) component = uint8_t(component / 2);
    terminal.Host->Present(cells, palette);
    std::string bytes = terminal.Output.Take();
    const std::map<int, uint32_t> entries = TakeConsolePalette(bytes);
    EXPECT_EQ(bytes, "\x1b[?2026h\x1b[?2026l") << "no cell is written again";
    for (const auto& [entry, rgb] : entries) EXPECT_EQ(rgb, RgbOf(palette, entry));
    EXPECT_FALSE(entries.empty());
  }
  terminal.Host->Restore("");
  EXPECT_NE(terminal.Output.Take().find("\x1b]R"), std::string::npos);
}

TEST(TerminalFrames, EachFrameIsOneSynchronizedUpdate) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  terminal.Output.Take();  // the modes set at the start
  Cells cells = ColourfulScreen();
  const screen::Palette palette = DistinctPalette(4);
  for (int frame = 0; frame < 5; ++frame) {
    cells[screen::CellOffset(frame + 1, frame + 1)] = uint8_t('0' + frame);
    terminal.Host->Present(cells, palette);
    const std::string bytes = terminal.Output.Take();
    EXPECT_EQ(bytes.rfind("\x1b[?2026h", 0), 0u) << "frame " << frame;
    EXPECT_EQ(bytes.find("\x1b[?2026h", 1), std::string::npos);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(bytes.substr(bytes.size() - 8), "\x1b[?2026l") << "frame " << frame;
  }
}

// The screen the program left, a final clear above all, is shown before the terminal is put
// back, also when it came too soon after the one before to be written yet.
TEST(TerminalFrames, TheLastScreenArrivesBeforeTheModesAreRestored) {
  PipeTerminal terminal(1'000'000);
  ASSERT_TRUE(terminal.Host);
  const screen::Palette palette = screen::StartupPalette();
  terminal.Host->Present(ColourfulScreen(), palette);
  Cells cleared{};
  for (int i = 1; i < screen::ScreenBytes; i += 2) cleared[size_t(i)] = 7;
  EXPECT_TRUE(terminal.Host->Present(cleared, palette));
  terminal.Host->Restore("");
  const std::string bytes = terminal.Output.Take();
  const size_t restore = bytes.rfind("\x1b[?1049l");
  ASSERT_NE(restore, std::string::npos);
  VtermPeer peer;
  peer.Feed(bytes.substr(0, restore));
  EXPECT_TRUE(ShowsGrid(peer, cleared, palette));
}

// On 24 rows the grid's rows 1 to 24 show; on 23 the notice asks for room.
TEST(TerminalSize, TwentyFourRowsShowTheGridWithoutItsLastRow) {
  for (const int rows : {24, 23}) {
    SCOPED_TRACE(testing::Message() << rows << " rows");
    Pty pty(rows, 80);
    std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
    ASSERT_TRUE(host);
    const Cells cells = ColourfulScreen();
    const screen::Palette palette = DistinctPalette(6);
    host->Present(cells, palette);
    host::Key key;
    host->PollKey(key, 300);
    VtermPeer peer(rows, 80);
    peer.Feed(pty.SettledOutput());
    bool notice = false;
    for (int row = 0; row < rows; ++row)
      notice |=
          peer.RowText(row).find("Please enlarge the terminal to 80 x 24") != std::string::npos;
    EXPECT_EQ(notice, rows < 24);
    if (rows == 24) {
      EXPECT_TRUE(ShowsGrid(peer, cells, palette, 0, 0, 24));
    }
    host->Restore("");
  }
}

// A band that moves one cell to the left (the scrollers) is shifted in the terminal, and
// only what came in is written; the margins around a centred grid stay black.
TEST(TerminalFrames, ABandMovedOneCellIsShiftedInTheTerminal) {
  for (const int columns : {80, 100}) {
    SCOPED_TRACE(testing::Message() << columns << " columns");
    Pty pty(25, columns);
    std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
    ASSERT_TRUE(host);
    Cells cells = ColourfulScreen();
    const screen::Palette palette = DistinctPalette(9);
    host->Present(cells, palette);
    host::Key key;
    host->PollKey(key, 300);
    const size_t before = pty.SettledOutput().size();
    // Rows 3 to 7 move one cell left; a new column comes in on the right.
    for (int row = 3; row <= 7; ++row) {
      const int start = screen::CellOffset(1, row);
      std::copy(cells.begin() + start + 2, cells.begin() + start + screen::RowBytes,
                cells.begin() + start);
      cells[size_t(screen::CellOffset(80, row))] = '#';
    }
    host->Present(cells, palette);
    host->PollKey(key, 300);
    const std::string all = pty.SettledOutput();
    const std::string change = all.substr(before);
    EXPECT_NE(change.find("\x1b[P"), std::string::npos);
    EXPECT_LT(change.size(), 5u * 80) << "five rows of 80 cells repainted take some 3 kB";
    VtermPeer peer(25, columns, true);
    peer.Feed(all);
    const int origin = (columns - 80) / 2;
    EXPECT_TRUE(ShowsGrid(peer, cells, palette, 0, origin));
    for (int row = 0; row < 25; ++row) {
      for (int column = 0; column < columns; ++column) {
        if (column >= origin && column < origin + 80) continue;
        EXPECT_EQ(peer.At(row, column).Background, 0u) << "row " << row << " column " << column;
      }
    }
    host->Restore("");
  }
}

// A terminal's answers to the start-up probe, typed ahead of it: where its test glyph left
// the cursor (one column on: UTF-8), and the status report after them when it answers those.
const std::string ProbeAnswer = "\x1b[2;1R\x1b[2;2R";
const std::string StatusAnswer = "\x1b[0n";

// Until the terminal answers the status report after a frame, it has not read that frame:
// the screens presented meanwhile replace each other, and the next frame brings it from what
// it shows straight to the newest. However long the answer takes (a slow link), it is waited
// for: the terminal answered the probe's.
TEST(TerminalFrames, ANewerScreenReplacesOneTheTerminalHasNotTaken) {
  Pty pty(25, 80);
  pty.Type(ProbeAnswer + StatusAnswer);
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
  ASSERT_TRUE(host);
  const screen::Palette palette = DistinctPalette(11);
  Cells cells = ColourfulScreen();
  host->Present(cells, palette);
  host::Key key;
  EXPECT_FALSE(host->PollKey(key, 300));  // the frame goes out as the terminal takes it
  ASSERT_TRUE(pty.WaitForOutput("\x1b[5n", 2000)) << "a status report asked for";
  const size_t before = pty.SettledOutput().size();
  // Two screens while the answer is out, past the wait a fast link would need: neither is
  // written yet.
  cells[screen::CellOffset(1, 1)] = 'B';
  host->Present(cells, palette);
  cells[screen::CellOffset(2, 1)] = 'C';
  host->Present(cells, palette);
  EXPECT_FALSE(host->PollKey(key, 2500));
  EXPECT_EQ(pty.SettledOutput().size(), before);
  // The answer: one frame, to the newest screen.
  pty.Type(StatusAnswer);
  EXPECT_FALSE(host->PollKey(key, 300)) << "the answer is no key";
  const std::string frame = pty.SettledOutput().substr(before);
  EXPECT_EQ(frame.find("\x1b[?2026h"), frame.rfind("\x1b[?2026h")) << "one frame";
  VtermPeer peer;
  peer.Feed(pty.SettledOutput());
  EXPECT_TRUE(ShowsGrid(peer, cells, palette));
  host->Restore("");
}

// A terminal that answers cursor reports but not the probe's status report (st) is never
// asked for them: every frame goes at once.
TEST(TerminalFrames, ATerminalThatDoesNotAnswerStatusReportsIsNotAsked) {
  Pty pty(25, 80);
  pty.Type(ProbeAnswer);
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
  ASSERT_TRUE(host);
  const screen::Palette palette = DistinctPalette(12);
  Cells cells{};
  host->Present(cells, palette);
  host::Key key;
  EXPECT_FALSE(host->PollKey(key, 100));
  cells[screen::CellOffset(2, 1)] = 'C';
  host->Present(cells, palette);
  EXPECT_FALSE(host->PollKey(key, 100));
  const std::string output = pty.SettledOutput();
  EXPECT_NE(output.find('C', output.find("\x1b[?2026h")), std::string::npos) << "written at once";
  EXPECT_EQ(output.find("\x1b[5n", output.find("\x1b[?2026h")), std::string::npos) << "not asked";
  host->Restore("");
}

}  // namespace
}  // namespace terminal_test
