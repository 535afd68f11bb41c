// The browser inside the whole program: after the intro, until Exit or a failed load.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "browser_test_support.h"
#include "support/program.h"

namespace browser_test {
namespace {

using ProgramTest = BrowserTest;
using test_support::RowTextIn;

// The device menu comes first: Enter there picks "No  Sound". The next key ends the intro.
const host::Key MenuEnter = keys::Enter;
const host::Key IntroKey = host::CharKey(' ');

TEST_F(ProgramTest, MissingInformationFileEndsWithCode2) {
  WriteFile("KOV-0793.SIT", "sites\r\n");
  // Enter on the file menu chooses the information file.
  host::HeadlessHost host(Typed({MenuEnter, IntroKey, keys::Enter}));
  EXPECT_EQ(test_support::RunProgramUnheard(host), 2);
  EXPECT_TRUE(host.Restored);
  EXPECT_TRUE(std::regex_match(host.RestoreReport,
                               std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.")))
      << host.RestoreReport;
  EXPECT_EQ(RowTextIn(host.ShownCells(), 13, 1, host.RestoreReport.size()), host.RestoreReport);
}

TEST_F(ProgramTest, ExitAfterViewingEndsWithCode0OnAClearedScreen) {
  WriteFile("KOV-0793.NFO", JoinedWithCrLf(NumberedLines(40)));
  // The intro ends on an arrow key: its second code ends the fade-in at once and is read by
  // the menu as an ordinary key, so Enter then still chooses the first row.
  host::HeadlessHost host(
      Typed({MenuEnter, keys::Down, keys::Enter, keys::PgDn, keys::Esc, keys::Esc, keys::Enter}));
  EXPECT_EQ(test_support::RunProgramUnheard(host), 0);
  EXPECT_EQ(host.RestoreReport, "");
  EXPECT_EQ(browser::ChosenFileName(), "KOV-0793.NFO");
  EXPECT_EQ(browser::TopLine(), 23);
  EXPECT_TRUE(browser::ExitChosen());
  for (int offset = 0; offset < screen::ScreenBytes; offset += 2) {
    ASSERT_EQ(screen::TextScreen()[offset], ' ') << offset;
    ASSERT_EQ(screen::TextScreen()[offset + 1], 7) << offset;
  }
}

TEST_F(ProgramTest, AFileMenuLeftWaitingEndsAtTheHostsBreak) {
  // The host keeps raising the break once its script is spent and its time is up, as a
  // closed window does; the first one ends the program.
  constexpr uint64_t TimeLimitMs = 5'000;
  host::HeadlessHost host(Typed({MenuEnter, IntroKey}), TimeLimitMs);
  EXPECT_EQ(test_support::RunProgramUnheard(host), 255);
  EXPECT_EQ(host.RestoreReport, "^C");
  EXPECT_LT(host.NowUs(), (TimeLimitMs + KeyGapMs) * 1000);
  EXPECT_FALSE(browser::ExitChosen());
  EXPECT_EQ(RowTextIn(host.ShownCells(), 13, 1, 2), "^C")
      << "written below the bar on the first row";
}

}  // namespace
}  // namespace browser_test
