// The host's output read back by a terminal emulator, cell by cell.

#include <gtest/gtest.h>

#include <vector>

#include "host/cp437.h"
#include "host/headless.h"
#include "host/host.h"
#include "support/keys.h"
#include "support/program.h"
#include "terminal_peer.h"

namespace terminal_test {
namespace {

// Every code in many attributes: fore- and background colours, blink, all 256 codes at least
// seven times over.
Cells AllCodesScreen() {
  Cells cells{};
  for (int i = 0; i < screen::ScreenBytes / 2; ++i) {
    cells[i * 2] = uint8_t(i);
    cells[i * 2 + 1] = uint8_t(i * 37 + i / 256);
  }
  return cells;
}

Cells FilledScreen(uint8_t code, uint8_t attr) {
  Cells cells{};
  for (int i = 0; i < screen::ScreenBytes; i += 2) {
    cells[i] = code;
    cells[i + 1] = attr;
  }
  return cells;
}

// A frame's synchronized-update brackets, ESC [?2026h and ESC [?2026l.
constexpr size_t SyncFrameBytes = 16;

// Control bytes in the output other than the escapes that open a sequence.
int StrayControlBytes(std::string_view bytes) {
  int stray = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = uint8_t(bytes[i]);
    if (b == 0x1B && i + 1 < bytes.size() && bytes[i + 1] == '[') continue;
    if (b < 0x20 || b == 0x7F) ++stray;
  }
  return stray;
}

TEST(TerminalDisplay, ShowsEveryCodeInItsAttributes) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  VtermPeer peer;
  const Cells cells = AllCodesScreen();
  const screen::Palette palette = DistinctPalette(1);
  EXPECT_TRUE(terminal.Host->Present(cells, palette));
  const std::string bytes = terminal.Output.Take();
  peer.Feed(bytes);
  EXPECT_TRUE(ShowsGrid(peer, cells, palette));
  EXPECT_TRUE(peer.AltScreen);
  EXPECT_FALSE(peer.CursorVisible);
}

// No byte of the screen's content reaches the terminal as a control character: the codes
// that are controls in ASCII are glyphs.
TEST(TerminalDisplay, ControlCodesAreGlyphs) {
  for (const uint8_t code : {0, 7, 8, 9, 10, 13, 26, 27, 127, 155}) {
    SCOPED_TRACE(int(code));
    PipeTerminal terminal;
    ASSERT_TRUE(terminal.Host);
    VtermPeer peer;
    const Cells cells = FilledScreen(code, 0x1E);
    const screen::Palette palette = screen::StartupPalette();
    terminal.Host->Present(cells, palette);
    const std::string bytes = terminal.Output.Take();
    EXPECT_EQ(StrayControlBytes(bytes), 0);
    peer.Feed(bytes);
    EXPECT_TRUE(ShowsGrid(peer, cells, palette));
  }
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  const Cells all = AllCodesScreen();
  terminal.Host->Present(all, screen::StartupPalette());
  EXPECT_EQ(StrayControlBytes(terminal.Output.Take()), 0);
}

TEST(TerminalDisplay, PaletteChangeRedrawsWhatItColours) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  VtermPeer peer;
  const Cells cells = AllCodesScreen();
  screen::Palette palette = DistinctPalette(2);
  terminal.Host->Present(cells, palette);
  const std::string full = terminal.Output.Take();
  peer.Feed(full);

  // One mapped entry: only cells in that colour change.
  palette[screen::PaletteEntryOf(6) * 3] ^= 0x3F;
  EXPECT_TRUE(terminal.Host->Present(cells, palette));
  const std::string oneColour = terminal.Output.Take();
  peer.Feed(oneColour);
  EXPECT_TRUE(ShowsGrid(peer, cells, palette));
  // Colour 6 is a fraction of the screen: redrawing it costs far less than a full screen.
  EXPECT_LT(oneColour.size() * 4, full.size());

  // A fade: every step shows every cell in the new colours.
  for (int step = 0; step < 64; step += 9) {
    for (uint8_t& component : palette) component = uint8_t(component > 9 ? component - 9 : 0);
    terminal.Host->Present(cells, palette);
    peer.Feed(terminal.Output.Take());
    ASSERT_TRUE(ShowsGrid(peer, cells, palette)) << "step " << step;
  }

  // An entry no text colour uses changes nothing on the screen.
  palette[100 * 3] ^= 0x3F;
  terminal.Host->Present(cells, palette);
  EXPECT_EQ(terminal.Output.Take(), "");
}

TEST(TerminalDisplay, WritesOnlyChangedCells) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  VtermPeer peer;
  Cells cells = AllCodesScreen();
  const screen::Palette palette = DistinctPalette(3);
  terminal.Host->Present(cells, palette);
  const std::string full = terminal.Output.Take();
  peer.Feed(full);

  // The same screen again: nothing to do.
  EXPECT_FALSE(terminal.Host->Present(cells, palette));
  EXPECT_EQ(terminal.Output.Take(), "");

  // Three cells far apart: each costs a move, a pen and a glyph, no more.
  cells[screen::CellOffset(1, 1)] = 'A';
  cells[screen::CellOffset(40, 12)] = 'B';
  cells[screen::CellOffset(80, 25) + 1] = 0x4F;
  EXPECT_TRUE(terminal.Host->Present(cells, palette));
  const std::string changes = terminal.Output.Take();
  EXPECT_LE(changes.size(), 3u * (8 + 40 + 3));
  EXPECT_GT(full.size(), 100 * changes.size());
  peer.Feed(changes);
  EXPECT_TRUE(ShowsGrid(peer, cells, palette));
}

// A cell whose blink bit alone changes is written again: on, then off.
TEST(TerminalDisplay, AChangeOfTheBlinkBitAloneReachesTheTerminal) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  VtermPeer peer;
  const screen::Palette palette = DistinctPalette(5);
  Cells cells = FilledScreen('X', 0x1E);
  terminal.Host->Present(cells, palette);
  peer.Feed(terminal.Output.Take());
  for (const uint8_t attr : {uint8_t(0x9E), uint8_t(0x1E)}) {
    SCOPED_TRACE(int(attr));
    cells[screen::CellOffset(30, 12) + 1] = attr;
    EXPECT_TRUE(terminal.Host->Present(cells, palette));
    const std::string changes = terminal.Output.Take();
    EXPECT_FALSE(changes.empty());
    peer.Feed(changes);
    EXPECT_EQ(peer.At(11, 29).Blink, attr == 0x9E);  // row 12, column 30
    EXPECT_TRUE(ShowsGrid(peer, cells, palette));
  }
}

TEST(TerminalDisplay, SkipsAlongARowInsteadOfRewritingIt) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  VtermPeer peer;
  const screen::Palette palette = DistinctPalette(7);
  Cells cells = FilledScreen(178, 0x1E);
  terminal.Host->Present(cells, palette);
  peer.Feed(terminal.Output.Take());
  // Two cells 70 columns apart on one row: the 69 unchanged cells between are skipped.
  cells[screen::CellOffset(5, 10)] = 'A';
  cells[screen::CellOffset(75, 10)] = 'B';
  terminal.Host->Present(cells, palette);
  const std::string changes = terminal.Output.Take();
  EXPECT_LE(changes.size(), 2u * (8 + 3) + SyncFrameBytes);
  peer.Feed(changes);
  EXPECT_TRUE(ShowsGrid(peer, cells, palette));
}

TEST(TerminalDisplay, BlankShowsOnlyItsBackground) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  VtermPeer peer;
  const screen::Palette palette = DistinctPalette(6);
  Cells blanks = FilledScreen(' ', 0x17);
  terminal.Host->Present(blanks, palette);
  peer.Feed(terminal.Output.Take());
  // An unseen foreground colour or blink needs nothing written...
  blanks[screen::CellOffset(5, 5) + 1] = 0x1C;
  blanks[screen::CellOffset(6, 5) + 1] = 0x97;
  blanks[screen::CellOffset(7, 5)] = 0;  // code 0 is a blank too
  terminal.Host->Present(blanks, palette);
  EXPECT_EQ(terminal.Output.Take(), "");
  // ...a new background does.
  blanks[screen::CellOffset(8, 5) + 1] = 0x27;
  terminal.Host->Present(blanks, palette);
  peer.Feed(terminal.Output.Take());
  EXPECT_TRUE(ShowsGrid(peer, blanks, palette));
}

TEST(TerminalDisplay, SuccessivePresentsStayInStep) {
  // A run of small changes, as an effect draws them: the emulator follows each one.
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  VtermPeer peer;
  Cells cells = FilledScreen(' ', 0x08);
  const screen::Palette palette = DistinctPalette(4);
  for (int frame = 0; frame < 120; ++frame) {
    for (int i = 0; i < 12; ++i) {
      const int cell = (frame * 131 + i * 7919) % (screen::ScreenBytes / 2);
      cells[cell * 2] = uint8_t(frame * 13 + i);
      cells[cell * 2 + 1] = uint8_t(frame + i * 29);
    }
    terminal.Host->Present(cells, palette);
    peer.Feed(terminal.Output.Take());
    ASSERT_TRUE(ShowsGrid(peer, cells, palette)) << "frame " << frame;
  }
}

TEST(TerminalDisplay, MergesPresentsThatComeTooFast) {
  PipeTerminal terminal(200'000);
  ASSERT_TRUE(terminal.Host);
  VtermPeer peer;
  const screen::Palette palette = screen::StartupPalette();
  const Cells first = FilledScreen('1', 0x07);
  const Cells second = FilledScreen('2', 0x07);
  const Cells third = FilledScreen('3', 0x07);
  EXPECT_TRUE(terminal.Host->Present(first, palette));
  peer.Feed(terminal.Output.Take());
  EXPECT_TRUE(ShowsGrid(peer, first, palette));

  // Within the interval: held, not written, and still reported as something to show.
  EXPECT_TRUE(terminal.Host->Present(second, palette));
  EXPECT_TRUE(terminal.Host->Present(third, palette));
  EXPECT_TRUE(terminal.Host->Present(third, palette));
  EXPECT_EQ(terminal.Output.Take(), "");

  // The last state reaches the screen during the next wait for a key.
  host::Key key;
  EXPECT_FALSE(terminal.Host->PollKey(key, 400));
  peer.Feed(terminal.Output.Take());
  EXPECT_TRUE(ShowsGrid(peer, third, palette));

  // And during a sleep.
  const Cells fourth = FilledScreen('4', 0x07);
  const Cells fifth = FilledScreen('5', 0x07);
  terminal.Host->Present(fourth, palette);
  terminal.Host->Present(fifth, palette);
  terminal.Host->SleepUntilUs(terminal.Host->NowUs() + 450'000);
  peer.Feed(terminal.Output.Take());
  EXPECT_TRUE(ShowsGrid(peer, fifth, palette));
}

// Every frame of a whole run, as the program drew it on the headless host, replayed through
// the terminal host: the emulator follows each one.
TEST(TerminalDisplay, ReplaysAWholeRunFrameByFrame) {
  struct Frame {
    Cells Shown;
    screen::Palette Palette;
  };
  std::vector<Frame> frames;
  // Keys for each screen in turn: the sound device menu (Enter: no sound), the intro
  // (any key, late enough for the font scroller), the file menu (Esc, then Enter on Exit).
  host::HeadlessHost headless({{100, test_support::keys::Enter},
                               {40'000, host::CharKey('x')},
                               {43'000, test_support::keys::Esc},
                               {43'500, test_support::keys::Enter}},
                              90'000);
  headless.OnPresent = [&](const host::HeadlessHost& shown) {
    frames.push_back({shown.ShownCells(), shown.ShownPalette()});
  };
  test_support::RunProgramUnheard(headless);
  ASSERT_FALSE(frames.empty());

  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  VtermPeer peer;
  size_t bytes = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    terminal.Host->Present(frames[i].Shown, frames[i].Palette);
    const std::string written = terminal.Output.Take();
    bytes += written.size();
    peer.Feed(written);
    ASSERT_TRUE(ShowsGrid(peer, frames[i].Shown, frames[i].Palette)) << "frame " << i;
  }
  RecordProperty("Frames", int(frames.size()));
  RecordProperty("BytesPerFrame", int(bytes / frames.size()));
}

TEST(TerminalDisplay, BellIsTheOnlyControlByte) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  terminal.Output.Take();
  terminal.Host->Bell();
  EXPECT_EQ(terminal.Output.Take(), "\a");
}

TEST(TerminalDisplay, AsksForRoomWhenTooSmallAndRedrawsWhenItFits) {
  Pty pty(20, 60);
  std::unique_ptr<host::Host> host = host::OpenTerminalHost(OnPty(pty, 0));
  ASSERT_TRUE(host);
  ASSERT_TRUE(pty.WaitForOutput("Please enlarge the terminal to 80 x 24", 2000));

  // What the program shows meanwhile stays off the small screen.
  const Cells cells = AllCodesScreen();
  const screen::Palette palette = DistinctPalette(5);
  host->Present(cells, palette);
  VtermPeer small(20, 60);
  small.Feed(pty.SettledOutput());
  bool noticeShown = false;
  for (int row = 0; row < 20; ++row)
    noticeShown |= small.RowText(row).find("Please enlarge") != std::string::npos;
  EXPECT_TRUE(noticeShown);
  EXPECT_EQ(small.RowText(0), std::string(60, ' '));

  // Larger than needed: the grid sits in the middle, drawn whole.
  const size_t before = pty.Output().size();
  pty.SetSize(30, 100);
  raise(SIGWINCH);  // the pty is not our controlling terminal: tell the host ourselves
  // The redraw goes out while the host waits for keys, as fast as the terminal takes it.
  host::Key key;
  host->PollKey(key, 500);
  ASSERT_TRUE(pty.WaitForOutput("\x1b[2J", 2000, before));
  VtermPeer large(30, 100, true);
  large.Feed(pty.SettledOutput().substr(before));
  EXPECT_TRUE(ShowsGrid(large, cells, palette, 2, 10));
  // Around the grid the terminal is black, as a VGA's border, whatever its own background.
  for (int row = 0; row < 30; ++row) {
    for (int column = 0; column < 100; ++column) {
      if (row >= 2 && row < 27 && column >= 10 && column < 90) continue;
      EXPECT_EQ(large.At(row, column).Background, 0u) << "row " << row << " column " << column;
      EXPECT_EQ(large.At(row, column).Glyph, U' ');
    }
  }
  host->Restore("");
}

}  // namespace
}  // namespace terminal_test
