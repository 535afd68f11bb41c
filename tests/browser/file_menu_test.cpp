#include "browser/file_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browser_test_support.h"
#include "pc/text_mode.h"
#include "screen/palette_fader.h"

namespace browser_test {
namespace {

constexpr int FirstRow = 12;
constexpr int ExitRow = 15;
const std::vector<std::string> Items = {
    "       Information File       ",
    "    Distribution Site List    ",
    "      KOV Member Listing      ",
    "             Exit             ",
};
// Indexed by row - FirstRow like the items, but with three entries for four rows: the Exit row has
// no file and must not be looked up here.
const std::vector<std::string> FileNames = {"KOV-0793.NFO", "KOV-0793.SIT", "KOV-0793.MEM"};

using FileMenuTest = BrowserTest;

// The bar stands on exactly one of rows 12-15: its item in black on light grey from column 25
// to 54; column 55 keeps the picture's attribute.
void ExpectBarOn(int row) {
  for (int r = FirstRow; r <= ExitRow; ++r) {
    const bool bar = r == row;
    for (int c = 25; c <= 54; ++c) {
      if (bar) {
        // The fatal checks leave this helper at the first wrong cell, which keeps a misplaced bar
        // from reporting dozens of cells.
        ASSERT_EQ(AttrAt(c, r), 0x70) << "column " << c << " row " << r;
      } else {
        ASSERT_NE(AttrAt(c, r), 0x70) << "column " << c << " row " << r;
      }
    }
    EXPECT_NE(AttrAt(55, r), 0x70) << "row " << r;
  }
  EXPECT_EQ(RowText(row, 25, 30), Items[row - FirstRow]);
}

// The previous name matters only on the Exit row, where choosing must leave it as it was.
void ExpectChosen(int row, const std::string& nameBefore) {
  if (row == ExitRow) {
    EXPECT_TRUE(browser::ExitChosen());
    EXPECT_EQ(browser::ChosenFileName(), nameBefore);
  } else {
    EXPECT_FALSE(browser::ExitChosen());
    EXPECT_EQ(browser::ChosenFileName(), FileNames[row - FirstRow]);
  }
}

struct KeyCase {
  const char* Name;
  std::vector<host::Key> Keys;  // Enter follows them
  int ChosenRow;
};

class FileMenuKeys : public FileMenuTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(FileMenuKeys, MoveTheBarAndChoose) {
  std::vector<host::Key> keys = GetParam().Keys;
  // Enter is added here, so a case with an empty key list presses Enter at once.
  keys.push_back(keys::Enter);
  Start(keys);
  browser::RunFileMenu();

  const int row = GetParam().ChosenRow;
  ExpectChosen(row, "");
  ExpectBarOn(row);
  EXPECT_EQ(screen::TextAttr(), 0x70);
  EXPECT_EQ(screen::CursorColumn(), 1);
  // The cursor is left at the start of the row below the bar: choosing Exit on row 15 leaves it on
  // row 16.
  EXPECT_EQ(screen::CursorRow(), row + 1);
}

// The rows form a ring: four Downs go 12, 13, 14, 15 and back to 12, and one Up from 12 lands on
// 15. Esc only moves the bar to Exit; the Enter after it does the choosing.
INSTANTIATE_TEST_SUITE_P(
    Keys, FileMenuKeys,
    ::testing::Values(
        KeyCase{"EnterAtOnce", {}, 12}, KeyCase{"DownOnce", {keys::Down}, 13},
        KeyCase{"DownTwice", {keys::Down, keys::Down}, 14},
        KeyCase{"DownToExit", {keys::Down, keys::Down, keys::Down}, 15},
        KeyCase{"DownWrapsFromExit", {keys::Down, keys::Down, keys::Down, keys::Down}, 12},
        KeyCase{"UpWrapsToExit", {keys::Up}, 15}, KeyCase{"UpTwice", {keys::Up, keys::Up}, 14},
        KeyCase{"DownThenUp", {keys::Down, keys::Down, keys::Up}, 13},
        KeyCase{"EscMovesToExit", {keys::Esc}, 15},
        KeyCase{"SecondEscChangesNothing", {keys::Down, keys::Esc, keys::Esc}, 15},
        KeyCase{"DownAfterEscWraps", {keys::Esc, keys::Down}, 12},
        KeyCase{"OtherKeysMoveNothing",
                {host::CharKey('a'), host::CharKey(' '), host::CharKey(0x4E), keys::F1, keys::Left,
                 keys::Right, keys::PgUp, keys::PgDn, keys::Home},
                12},
        KeyCase{"OtherKeysKeepAMovedBar",
                {keys::Down, keys::PgDn, host::CharKey('x'), keys::Right},
                13}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return info.param.Name; });

TEST_F(FileMenuTest, EveryEntryStartsOnTheFirstRow) {
  // The six keys serve three entries: Down, Down, Enter, then Enter alone, then Up, Enter.
  Start({keys::Down, keys::Down, keys::Enter, keys::Enter, keys::Up, keys::Enter});
  browser::RunFileMenu();
  ExpectChosen(14, "");
  ExpectBarOn(14);

  // The same screen again, not cleared: the first pass writes row 13 plain and the bar on 12,
  // the old bar on row 14 stays as it was left.
  browser::RunFileMenu();
  EXPECT_EQ(browser::ChosenFileName(), "KOV-0793.NFO");
  for (int c = 25; c <= 54; ++c) EXPECT_EQ(AttrAt(c, 12), 0x70) << c;
  for (int c = 25; c <= 54; ++c) EXPECT_EQ(AttrAt(c, 13), 8) << c;

  // Up from the first row wraps to Exit, so this entry began on row 12 too.
  browser::RunFileMenu();
  EXPECT_TRUE(browser::ExitChosen());
}

TEST_F(FileMenuTest, ExitKeepsTheChosenFileName) {
  // The first entry chooses row 14; Esc and Enter belong to the second.
  Start({keys::Down, keys::Down, keys::Enter, keys::Esc, keys::Enter});
  browser::RunFileMenu();
  ASSERT_EQ(browser::ChosenFileName(), "KOV-0793.MEM");
  ASSERT_FALSE(browser::ExitChosen());

  browser::RunFileMenu();
  ExpectChosen(ExitRow, "KOV-0793.MEM");
}

TEST_F(FileMenuTest, KeyDuringTheFadeInEndsItAndIsTheFirstKey) {
  // From black a full fade takes 63 steps of 5 ms; the Enter comes 20 ms in.
  host::HeadlessHost& host = Start(std::vector<host::HeadlessHost::ScriptedKey>{{20, keys::Enter}});
  // Blackens the palette first, so that the menu has a fade-in for the key to interrupt.
  screen::FadeOut(0);
  browser::RunFileMenu();

  EXPECT_EQ(browser::ChosenFileName(), "KOV-0793.NFO");
  EXPECT_FALSE(browser::ExitChosen());
  // The interrupted fade must still end at the full palette, not at the step it had reached.
  EXPECT_EQ(host.ShownPalette(), screen::StartupPalette());
  // A full fade needs 63 * 5 = 315 ms, so staying below 100 ms shows that it was cut short.
  EXPECT_LT(host.NowUs(), 100'000u);
}

}  // namespace
}  // namespace browser_test
