// The browser inside the whole program: after the intro, until Exit or a failed load.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "app/program.h"
#include "browser_test_support.h"

namespace browser_test {
namespace {

using ProgramTest = BrowserTest;

std::string ShownRow(const host::HeadlessHost& host, int row, int count) {
  std::string text;
  for (int c = 1; c <= count; ++c) {
    text += static_cast<char>(host.ShownCells()[screen::CellOffset(c, row)]);
  }
  return text;
}

TEST_F(ProgramTest, MissingInformationFileEndsWithCode2) {
  WriteFile("KOV-0793.SIT", "sites\r\n");
  // A key ends the intro, Enter chooses the information file.
  host::HeadlessHost host({{100, host::CharKey(' ')}, {3000, keys::Enter}});
  EXPECT_EQ(app::RunProgram(host), 2);
  EXPECT_TRUE(host.Restored);
  EXPECT_TRUE(std::regex_match(host.RestoreReport,
                               std::regex("Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.")))
      << host.RestoreReport;
  EXPECT_EQ(ShownRow(host, 13, host.RestoreReport.size()), host.RestoreReport);
}

TEST_F(ProgramTest, ExitAfterViewingEndsWithCode0OnAClearedScreen) {
  WriteFile("KOV-0793.NFO", JoinedWithCrLf(NumberedLines(40)));
  // The intro ends on an arrow key: its second code ends the fade-in at once and is read by
  // the menu as an ordinary key, so Enter then still chooses the first row.
  host::HeadlessHost host({{100, keys::Down},
                           {3000, keys::Enter},
                           {4000, keys::PgDn},
                           {5000, keys::Esc},
                           {6000, keys::Esc},
                           {7000, keys::Enter}});
  EXPECT_EQ(app::RunProgram(host), 0);
  EXPECT_EQ(host.RestoreReport, "");
  EXPECT_EQ(browser::ChosenFileName(), "KOV-0793.NFO");
  EXPECT_EQ(browser::TopLine(), 23);
  EXPECT_TRUE(browser::ExitChosen());
  for (int offset = 0; offset < screen::ScreenBytes; offset += 2) {
    ASSERT_EQ(screen::TextScreen()[offset], ' ') << offset;
    ASSERT_EQ(screen::TextScreen()[offset + 1], 7) << offset;
  }
}

}  // namespace
}  // namespace browser_test
