// The terminal made smaller than the grid while the real program runs, then large enough
// again: the program asks for room and draws nothing meanwhile, then redraws the whole grid
// at once and goes on.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "program_in_pty.h"

namespace faults_test {
namespace {

constexpr int SmallRows = 20;
constexpr int SmallColumns = 60;
constexpr std::string_view Notice = "Please enlarge the terminal to 80 x 24 (it is 60 x 20)";

// Whether two emulators show the same grid: glyphs and backgrounds, and the foreground and
// blink of every glyph that is not blank.
::testing::AssertionResult SameGrid(const VtermPeer& a, const VtermPeer& b) {
  for (int row = 0; row < screen::Rows; ++row) {
    for (int column = 0; column < screen::Columns; ++column) {
      const VtermPeer::Cell x = a.At(row, column);
      const VtermPeer::Cell y = b.At(row, column);
      const bool same = x.Glyph == y.Glyph && x.Background == y.Background &&
                        (x.Glyph == U' ' || (x.Foreground == y.Foreground && x.Blink == y.Blink));
      if (!same)
        return ::testing::AssertionFailure()
               << "row " << row + 1 << " column " << column + 1 << ": U+" << std::hex
               << uint32_t(x.Glyph) << " on " << x.Background << " against U+" << uint32_t(y.Glyph)
               << " on " << y.Background;
    }
  }
  return ::testing::AssertionSuccess();
}

bool OnlyTheNotice(const VtermPeer& peer) {
  for (int row = 0; row < SmallRows; ++row) {
    const std::string text = peer.RowText(row);
    if (text != std::string(SmallColumns, ' ') && text.find(Notice) == std::string::npos)
      return false;
  }
  return ScreenHas(peer, Notice, SmallRows);
}

struct Case {
  const char* Name;
  bool InTheViewer;  // otherwise in the intro, whose frames go on meanwhile
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.Name;
}

class TerminalResized : public ::testing::TestWithParam<Case> {};

TEST_P(TerminalResized, BelowTheGridAsksForRoomThenRedrawsWhole) {
  ProgramInPty program;
  ASSERT_TRUE(program.WaitForScreen(ShowsDeviceMenu));
  program.Type(keys::Enter);
  ASSERT_TRUE(program.WaitForScreen(ShowsIntro));
  if (GetParam().InTheViewer) {
    program.Type("x");
    ASSERT_TRUE(program.WaitForScreen(ShowsFileMenu));
    program.Type(keys::Enter);
    ASSERT_TRUE(program.WaitForScreen(
        [](const VtermPeer& peer) { return ShowsViewerOf(peer, "KOV-0793.NFO"); }));
    program.WaitUntilQuiet();
  }

  const size_t shrunkAt = program.Resize(SmallRows, SmallColumns);
  ASSERT_TRUE(program.WaitForScreen(OnlyTheNotice)) << program.Screen().RowText(0);
  // Nothing more is written while the terminal is too small, whatever the program shows.
  const size_t noticeEnd = program.Terminal().Output().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(program.Terminal().Output().size(), noticeEnd);
  EXPECT_TRUE(OnlyTheNotice(program.Screen()));

  const size_t grownAt = program.Resize(screen::Rows, screen::Columns);
  ASSERT_TRUE(program.WaitForScreen([&](const VtermPeer& peer) {
    return GetParam().InTheViewer ? ShowsViewerOf(peer, "KOV-0793.NFO") : ShowsIntro(peer);
  }));
  // What was written since it grew draws the whole grid on its own: an emulator that saw only
  // that shows what one that saw everything shows.
  const std::string output = program.Terminal().Output();
  VtermPeer everything;
  everything.Feed(std::string_view(output).substr(0, shrunkAt));
  everything.Resize(SmallRows, SmallColumns);
  everything.Feed(std::string_view(output).substr(shrunkAt, grownAt - shrunkAt));
  everything.Resize(screen::Rows, screen::Columns);
  everything.Feed(std::string_view(output).substr(grownAt));
  VtermPeer sinceGrown;
  sinceGrown.Feed(std::string_view(output).substr(grownAt));
  EXPECT_TRUE(SameGrid(sinceGrown, everything));
  EXPECT_FALSE(ScreenHas(everything, "Please enlarge"));

  // It goes on as before: the keys take it to Exit.
  if (!GetParam().InTheViewer) {
    program.Type("x");
    ASSERT_TRUE(program.WaitForScreen(ShowsFileMenu));
  }
  program.Type(keys::Esc);
  program.WaitUntilQuiet();
  if (GetParam().InTheViewer) {
    program.Type(keys::Esc);
    program.WaitUntilQuiet();
  }
  program.Type(keys::Enter);
  const std::optional<int> status = program.WaitForEnd();
  ASSERT_TRUE(status && WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, TerminalResized,
                         ::testing::Values(Case{"during_the_intro", false},
                                           Case{"in_the_viewer", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace faults_test
