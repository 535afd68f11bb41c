// The host's output read back by a terminal emulator, cell by cell.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "host/headless/headless.h"
#include "host/host.h"
#include "host/picture/cp437.h"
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

// A terminal host writing into a pipe, read back by an emulator.
class TerminalDisplay : public ::testing::Test {
 protected:
  void SetUp() override { Reopen(); }

  // A new host on new pipes, and a new emulator.
  void Reopen(uint64_t minPresentIntervalUs = 0) {
    Terminal_.reset();
    Terminal_.emplace(minPresentIntervalUs);
    Peer_.emplace();
    ASSERT_TRUE(Terminal_->Host);
  }
  host::Host& Host() { return *Terminal_->Host; }
  // What the host wrote since last asked.
  std::string Written() { return Terminal_->Output.Take(); }
  // What the host wrote since last asked, fed to the emulator.
  std::string Shown() {
    std::string bytes = Written();
    Peer_->Feed(bytes);
    return bytes;
  }

  std::optional<PipeTerminal> Terminal_;
  std::optional<VtermPeer> Peer_;
};

TEST_F(TerminalDisplay, ShowsEveryCodeInItsAttributes) {
  const Cells cells = AllCodesScreen();
  const screen::Palette palette = DistinctPalette(1);
  EXPECT_TRUE(Host().Present(cells, palette));
  Shown();
  EXPECT_TRUE(ShowsGrid(*Peer_, cells, palette));
  EXPECT_TRUE(Peer_->AltScreen);
  EXPECT_FALSE(Peer_->CursorVisible);
}

// No byte of the screen's content reaches the terminal as a control character: the codes
// that are controls in ASCII are glyphs.
TEST_F(TerminalDisplay, ControlCodesAreGlyphs) {
  for (const uint8_t code : {0, 7, 8, 9, 10, 13, 26, 27, 127, 155}) {
    SCOPED_TRACE(int(code));
    ASSERT_NO_FATAL_FAILURE(Reopen());
    const Cells cells = FilledScreen(code, 0x1E);
    const screen::Palette palette = screen::StartupPalette();
    Host().Present(cells, palette);
    const std::string bytes = Written();
    EXPECT_EQ(StrayControlBytes(bytes), 0);
    Peer_->Feed(bytes);
    EXPECT_TRUE(ShowsGrid(*Peer_, cells, palette));
  }
  ASSERT_NO_FATAL_FAILURE(Reopen());
  const Cells all = AllCodesScreen();
  Host().Present(all, screen::StartupPalette());
  EXPECT_EQ(StrayControlBytes(Written()), 0);
}

TEST_F(TerminalDisplay, PaletteChangeRedrawsWhatItColours) {
  const Cells cells = AllCodesScreen();
  screen::Palette palette = DistinctPalette(2);
  Host().Present(cells, palette);
  const std::string full = Shown();

  // One mapped entry: only cells in that colour change.
  palette[screen::PaletteEntryOf(6) * 3] ^= 0x3F;
  EXPECT_TRUE(Host().Present(cells, palette));
  const std::string oneColour = Shown();
  EXPECT_TRUE(ShowsGrid(*Peer_, cells, palette));
  // Colour 6 is a fraction of the screen: redrawing it costs far less than a full screen.
  EXPECT_LT(oneColour.size() * 4, full.size());

  // A fade: every step shows every cell in the new colours.
  for (int step = 0; step < 64; step += 9) {
    for (uint8_t& component : palette) component = uint8_t(component > 9 ? component - 9 : 0);
    Host().Present(cells, palette);
    Shown();
    ASSERT_TRUE(ShowsGrid(*Peer_, cells, palette)) << "step " << step;
  }

  // An entry no text colour uses changes nothing on the screen.
  palette[100 * 3] ^= 0x3F;
  Host().Present(cells, palette);
  EXPECT_EQ(Written(), "");
}

TEST_F(TerminalDisplay, WritesOnlyChangedCells) {
  Cells cells = AllCodesScreen();
  const screen::Palette palette = DistinctPalette(3);
  Host().Present(cells, palette);
  const std::string full = Shown();

  // The same screen again: nothing to do.
  EXPECT_FALSE(Host().Present(cells, palette));
  EXPECT_EQ(Written(), "");

  // Three cells far apart: each costs a move, a pen and a glyph, no more.
  cells[screen::CellOffset(1, 1)] = 'A';
  cells[screen::CellOffset(40, 12)] = 'B';
  cells[screen::CellOffset(80, 25) + 1] = 0x4F;
  EXPECT_TRUE(Host().Present(cells, palette));
  const std::string changes = Written();
  EXPECT_LE(changes.size(), 3u * (8 + 40 + 3));
  EXPECT_GT(full.size(), 100 * changes.size());
  Peer_->Feed(changes);
  EXPECT_TRUE(ShowsGrid(*Peer_, cells, palette));
}

// A cell whose blink bit alone changes is written again: on, then off.
TEST_F(TerminalDisplay, AChangeOfTheBlinkBitAloneReachesTheTerminal) {
  const screen::Palette palette = DistinctPalette(5);
  Cells cells = FilledScreen('X', 0x1E);
  Host().Present(cells, palette);
  Shown();
  for (const uint8_t attr : {uint8_t(0x9E), uint8_t(0x1E)}) {
    SCOPED_TRACE(int(attr));
    cells[screen::CellOffset(30, 12) + 1] = attr;
    EXPECT_TRUE(Host().Present(cells, palette));
    const std::string changes = Written();
    EXPECT_FALSE(changes.empty());
    Peer_->Feed(changes);
    EXPECT_EQ(Peer_->At(11, 29).Blink, attr == 0x9E);  // row 12, column 30
    EXPECT_TRUE(ShowsGrid(*Peer_, cells, palette));
  }
}

TEST_F(TerminalDisplay, SkipsAlongARowInsteadOfRewritingIt) {
  const screen::Palette palette = DistinctPalette(7);
  Cells cells = FilledScreen(178, 0x1E);
  Host().Present(cells, palette);
  Shown();
  // Two cells 70 columns apart on one row: the 69 unchanged cells between are skipped.
  cells[screen::CellOffset(5, 10)] = 'A';
  cells[screen::CellOffset(75, 10)] = 'B';
  Host().Present(cells, palette);
  const std::string changes = Written();
  EXPECT_LE(changes.size(), 2u * (8 + 3) + SyncFrameBytes);
  Peer_->Feed(changes);
  EXPECT_TRUE(ShowsGrid(*Peer_, cells, palette));
}

TEST_F(TerminalDisplay, BlankShowsOnlyItsBackground) {
  const screen::Palette palette = DistinctPalette(6);
  Cells blanks = FilledScreen(' ', 0x17);
  Host().Present(blanks, palette);
  Shown();
  // An unseen foreground colour or blink needs nothing written...
  blanks[screen::CellOffset(5, 5) + 1] = 0x1C;
  blanks[screen::CellOffset(6, 5) + 1] = 0x97;
  blanks[screen::CellOffset(7, 5)] = 0;  // code 0 is a blank too
  Host().Present(blanks, palette);
  EXPECT_EQ(Written(), "");
  // ...a new background does.
  blanks[screen::CellOffset(8, 5) + 1] = 0x27;
  Host().Present(blanks, palette);
  Shown();
  EXPECT_TRUE(ShowsGrid(*Peer_, blanks, palette));
}

TEST_F(TerminalDisplay, SuccessivePresentsStayInStep) {
  // A run of small changes, as an effect draws them: the emulator follows each one.
  Cells cells = FilledScreen(' ', 0x08);
  const screen::Palette palette = DistinctPalette(4);
  for (int frame = 0; frame < 120; ++frame) {
    for (int i = 0; i < 12; ++i) {
      const int cell = (frame * 131 + i * 7919) % (screen::ScreenBytes / 2);
      cells[cell * 2] = uint8_t(frame * 13 + i);
      cells[cell * 2 + 1] = uint8_t(frame + i * 29);
    }
    Host().Present(cells, palette);
    Shown();
    ASSERT_TRUE(ShowsGrid(*Peer_, cells, palette)) << "frame " << frame;
  }
}

TEST_F(TerminalDisplay, MergesPresentsThatComeTooFast) {
  ASSERT_NO_FATAL_FAILURE(Reopen(200'000));
  const screen::Palette palette = screen::StartupPalette();
  const Cells first = FilledScreen('1', 0x07);
  const Cells second = FilledScreen('2', 0x07);
  const Cells third = FilledScreen('3', 0x07);
  EXPECT_TRUE(Host().Present(first, palette));
  Shown();
  EXPECT_TRUE(ShowsGrid(*Peer_, first, palette));

  // Within the interval: held, not written, and still reported as something to show.
  EXPECT_TRUE(Host().Present(second, palette));
  EXPECT_TRUE(Host().Present(third, palette));
  EXPECT_TRUE(Host().Present(third, palette));
  EXPECT_EQ(Written(), "");

  // The last state reaches the screen during the next wait for a key.
  host::Key key;
  EXPECT_FALSE(Host().PollKey(key, 400));
  Shown();
  EXPECT_TRUE(ShowsGrid(*Peer_, third, palette));

  // And during a sleep.
  const Cells fourth = FilledScreen('4', 0x07);
  const Cells fifth = FilledScreen('5', 0x07);
  Host().Present(fourth, palette);
  Host().Present(fifth, palette);
  Host().SleepUntilUs(Host().NowUs() + 450'000);
  Shown();
  EXPECT_TRUE(ShowsGrid(*Peer_, fifth, palette));
}

// Every frame of a whole run, as the program drew it on the headless host, replayed through
// the terminal host: the emulator follows each one.
TEST_F(TerminalDisplay, ReplaysAWholeRunFrameByFrame) {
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

  size_t bytes = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    Host().Present(frames[i].Shown, frames[i].Palette);
    const std::string written = Written();
    bytes += written.size();
    Peer_->Feed(written);
    ASSERT_TRUE(ShowsGrid(*Peer_, frames[i].Shown, frames[i].Palette)) << "frame " << i;
  }
  RecordProperty("Frames", int(frames.size()));
  RecordProperty("BytesPerFrame", int(bytes / frames.size()));
}

TEST_F(TerminalDisplay, BellIsTheOnlyControlByte) {
  Written();
  Host().Bell();
  EXPECT_EQ(Written(), "\a");
}

TEST(TerminalDisplaySize, AsksForRoomWhenTooSmallAndRedrawsWhenItFits) {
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
