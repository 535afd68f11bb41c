/*
 * Runs the browser's menu and text viewer on scripted keys and checks the resulting screen cell by
 * cell. A test writes its files, hands a key script to Start and then calls View, which gives a
 * value only when the program has to end. Successive View calls share one script, so each pass
 * goes on with the keys the last one left. ExpectWindow checks rows 4 to 22 and
 * ExpectFrameAndTitle the rows around them. A file must be in place before the View that reads it,
 * and a present hook has to be set between Start and View.
 */
#include "browser/text_viewer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "browser_test_support.h"
#include "screen/uncrunch.h"

namespace browser_test {
namespace {

using TextViewerTest = BrowserTest;

// The window is drawn white on black; a later pass clears the screen in that attribute.
constexpr uint8_t WindowAttr = 0x0F;

// Makes the text exactly width characters long: resize adds blanks to a shorter text and would cut
// a longer one.
std::string Padded(std::string text, size_t width) {
  text.resize(width, ' ');
  return text;
}

// The window by its cell table: row 4 holds characters 1-75 of line T from column 6; every
// later row holds characters 76-80 of the line above it in columns 1-5, then characters 1-75
// of its own line; lines past the end are blank. All of it white on black.
void ExpectWindow(const std::vector<std::string>& lines, int top) {
  auto line = [&](int number) {
    return number >= 1 && number <= static_cast<int>(lines.size()) ? lines[number - 1]
                                                                   : std::string();
  };
  for (int row = 4; row <= 22; ++row) {
    const std::string above = line(top + row - 5);
    // A line of 78 characters leaves three for the next row's margin, padded with two blanks. Row
    // 4 has no line above it in the window, so its margin must be blank even when the line before
    // top is long.
    const std::string margin =
        row == 4 ? "     " : Padded(above.size() > 75 ? above.substr(75) : "", 5);
    const std::string own = line(top + row - 4);
    // A fatal assertion here leaves only this helper; the calling test goes on to its later
    // checks.
    ASSERT_EQ(RowText(row), margin + Padded(own.substr(0, std::min<size_t>(own.size(), 75)), 75))
        << "row " << row << " with line " << top << " on top";
    // Text starts at column 6 on row 4, so the colour of the five cells before it is not the
    // window's to set and is left unchecked.
    for (int column = row == 4 ? 6 : 1; column <= 80; ++column) {
      ASSERT_EQ(AttrAt(column, row), WindowAttr) << "column " << column << " row " << row;
    }
  }
}

// What the menu picture and the frame leave on a screen cleared in clearAttr.
std::array<uint8_t, screen::ScreenBytes> ExpectedPictures(uint8_t clearAttr) {
  std::array<uint8_t, screen::ScreenBytes> cells{};
  // A cell is two bytes, the character and then its attribute, hence the step of two.
  for (size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ' ';
    cells[i + 1] = clearAttr;
  }
  // The order matters: the frame is laid over the menu picture, so the frame wins where both write
  // a cell, and what only the menu wrote stays visible.
  screen::Uncrunch(assets::FileMenuScreen, cells);
  screen::Uncrunch(assets::ViewerFrame, cells);
  return cells;
}

// Compares the rows outside the text window with the two pictures. The default attribute suits a
// first pass; a pass that follows a viewed file needs WindowAttr.
void ExpectFrameAndTitle(const std::string& title, uint8_t clearAttr = ClearAttr) {
  const std::array<uint8_t, screen::ScreenBytes> expected = ExpectedPictures(clearAttr);
  const auto screenCells = screen::TextScreen();
  for (int row : {1, 2, 3, 23, 24, 25}) {
    for (int column = 1; column <= 80; ++column) {
      // The title field is the twelve cells from column 35 to 46, enough for a name such as
      // KOV-0793.NFO. Callers must pass at least twelve characters, since column 46 reads
      // title[11].
      if (row == 2 && column >= 35 && column <= 46) {
        EXPECT_EQ(CharAt(column, row), static_cast<uint8_t>(title[column - 35]));
        EXPECT_EQ(AttrAt(column, row), 7);
        continue;
      }
      const int offset = screen::CellOffset(column, row);
      ASSERT_EQ(screenCells[offset], expected[offset]) << "column " << column << " row " << row;
      ASSERT_EQ(screenCells[offset + 1], expected[offset + 1])
          << "column " << column << " row " << row;
    }
  }
}

// Loading: the lines a file's bytes give, shown from line 1.
struct LoadCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and made of
  // letters, digits and underscores.
  const char* Name;
  std::string Content;
  std::vector<std::string> Lines;
};

// The fixture already brings in testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would add a second Test base.
class LoadedLines : public TextViewerTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadedLines, AreReadByTheLineRules) {
  WriteFile("KOV-0793.NFO", GetParam().Content);
  Start({keys::Enter, keys::Down, keys::PgDn, keys::Up, keys::PgUp, keys::Esc});
  ASSERT_FALSE(View());

  const std::vector<std::string>& lines = GetParam().Lines;
  ASSERT_EQ(browser::LineCount(), lines.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(browser::TextLines(i + 1), lines[i]) << i;
  EXPECT_EQ(browser::TopLine(), 1);
  ExpectFrameAndTitle("KOV-0793.NFO");
  ExpectWindow(lines, 1);
}

// CR ends a line and takes an LF right after it along, so CR CR LF between a and b gives an empty
// line. A line keeps 80 characters: of 90 x's, ten are skipped up to the CR LF, and the empty line
// after that still counts. Ctrl-Z (0x1A) ends the file wherever it stands, even in a skipped tail.
// The CtrlZFirst text is split into two literals because the f of "first" would otherwise be read
// as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadedLines,
    ::testing::Values(
        LoadCase{"Empty", "", {}},
        LoadCase{"CtrlZFirst",
                 "\x1a"
                 "first\r\nsecond\r\n",
                 {}},
        LoadCase{"CrLfEndsLines", "one\r\ntwo\r\n", {"one", "two"}},
        LoadCase{"BareCrEndsLines", "one\rtwo\rthree", {"one", "two", "three"}},
        LoadCase{"LastLineNeedsNoEnd", "one\r\ntwo", {"one", "two"}},
        LoadCase{"EmptyLineInside", "one\r\n\r\ntwo\r\n", {"one", "", "two"}},
        LoadCase{"CrThenCrLf", "a\r\r\nb", {"a", "", "b"}},
        LoadCase{"CtrlZEndsMidLine", "one\r\ntw\x1ao\r\nthree\r\n", {"one", "tw"}},
        LoadCase{"CtrlZAfterLineEnd", "one\r\n\x1a\r\nmore\r\n", {"one"}},
        LoadCase{"Exactly80", std::string(80, 'a') + "\r\nb\r\n", {std::string(80, 'a'), "b"}},
        LoadCase{"LongerThan80Keeps80",
                 std::string(79, 'a') + "bcdefghij\r\nnext\r\n",
                 {std::string(79, 'a') + "b", "next"}},
        LoadCase{"LongLineTailSkippedToCrLf",
                 std::string(90, 'x') + "\r\n\r\ny",
                 {std::string(80, 'x'), "", "y"}},
        LoadCase{
            "CtrlZInSkippedTail", std::string(85, 'x') + "\x1amore\r\n", {std::string(80, 'x')}},
        LoadCase{"NulBytes", std::string(1000, '\0'), {std::string(80, '\0')}},
        LoadCase{"TabsAndHighCodes", "\tA\xb0\xdb\xff\r\n", {"\tA\xb0\xdb\xff"}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.Name; });

// An LF that does not follow a CR is an ordinary character: the first line is eight characters
// long with its two feeds, and the second keeps the feed before its CR.
TEST_F(TextViewerTest, BareLineFeedsStayInsideLines) {
  WriteFile("KOV-0793.NFO", "ab\ncd\nef\rnext\n\r\n");
  Start({keys::Enter, keys::Esc});
  ASSERT_FALSE(View());
  ASSERT_EQ(browser::LineCount(), 2);
  EXPECT_EQ(browser::TextLines(1), "ab\ncd\nef");
  EXPECT_EQ(browser::TextLines(2), "next\n");
  // The text output obeys them: each feed goes one row down in the same column, and the
  // blanks after the line, counted from its length, carry the next line along.
  EXPECT_EQ(RowText(4, 6, 2), "ab");
  // The letters of "ab" fill columns 6 and 7, so the feed leaves the cursor at column 8 of row 5.
  EXPECT_EQ(RowText(5, 8, 2), "cd");
  EXPECT_EQ(RowText(6, 10, 2), "ef");
  // The first line counts as 8 characters, so 72 blanks follow it from column 12 of row 6. Of
  // these 69 reach column 80 and three spill into row 7, which starts the next line at column 4
  // instead of 6.
  EXPECT_EQ(RowText(7, 4, 4), "next");
}

struct ScrollCase {
  const char* Name;
  // Lines in the file, which may be more than the 200 the viewer keeps.
  int Lines;
  std::vector<host::Key> Keys;
  int TopLine;
};

class Scrolling : public TextViewerTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(Scrolling, MovesTheTopLineWithinTheLimits) {
  const std::vector<std::string> lines = NumberedLines(GetParam().Lines);
  WriteFile("KOV-0793.NFO", JoinedWithCrLf(lines));
  std::vector<host::Key> keys = {keys::Enter};
  // The case's keys stand between the Enter that opens the file and the Esc that leaves the
  // viewer.
  keys.insert(keys.end(), GetParam().Keys.begin(), GetParam().Keys.end());
  keys.push_back(keys::Esc);
  Start(keys);
  ASSERT_FALSE(View());

  const std::vector<std::string> kept(lines.begin(),
                                      lines.begin() + std::min(200, GetParam().Lines));
  EXPECT_EQ(browser::LineCount(), kept.size());
  EXPECT_EQ(browser::TopLine(), GetParam().TopLine);
  ExpectWindow(kept, GetParam().TopLine);
}

INSTANTIATE_TEST_SUITE_P(
    Files, Scrolling,
    ::testing::Values(
        ScrollCase{"EmptyFileNeverScrolls", 0, {keys::Down, keys::PgDn, keys::Up, keys::PgUp}, 1},
        ScrollCase{"SeventeenLinesPgDnStaysOnLine1", 17, {keys::PgDn, keys::Down, keys::PgDn}, 1},
        ScrollCase{"EighteenLinesNeverScroll", 18, {keys::Down, keys::PgDn, keys::Down}, 1},
        ScrollCase{"NineteenLinesShowAll", 19, {}, 1},
        ScrollCase{"NineteenLinesOneDown", 19, {keys::Down}, 2},
        ScrollCase{"NineteenLinesSecondDownStops", 19, {keys::Down, keys::Down}, 2},
        ScrollCase{"UpOnTheFirstLineStays", 30, {keys::Up}, 1},
        ScrollCase{"DownDownUp", 30, {keys::Down, keys::Down, keys::Up}, 2},
        ScrollCase{"FortyFivePgDnToTheBottom", 45, {keys::PgDn}, 28},
        ScrollCase{"FortySixPgDnOnePage", 46, {keys::PgDn}, 18},
        ScrollCase{"FortySixPgDnThenTheBottom", 46, {keys::PgDn, keys::PgDn}, 29},
        ScrollCase{"PgDnAtTheBottomStays", 46, {keys::PgDn, keys::PgDn, keys::PgDn}, 29},
        ScrollCase{"PgUpFrom18GoesToLine1", 46, {keys::PgDn, keys::PgUp}, 1},
        ScrollCase{"PgUpFrom23GoesToLine1", 40, {keys::PgDn, keys::PgUp}, 1},
        ScrollCase{"PgDnFrom1WithFewerThan45Following", 40, {keys::PgDn}, 23},
        ScrollCase{"PgUpFrom29StepsAPage", 46, {keys::PgDn, keys::PgDn, keys::PgUp}, 12},
        ScrollCase{"DownStopsAtTheBottom", 20, {keys::Down, keys::Down, keys::Down, keys::Down}, 3},
        ScrollCase{"ThreeHundredLinesKeep200", 300, std::vector<host::Key>(14, keys::PgDn), 183},
        ScrollCase{"OtherKeysMoveNothing",
                   30,
                   {keys::Left, keys::Right, keys::Home, keys::F1, host::CharKey('a'), keys::Enter,
                    host::CharKey(0x50), host::CharKey(0x51)},
                   1}),
    [](const ::testing::TestParamInfo<ScrollCase>& info) { return info.param.Name; });

TEST_F(TextViewerTest, PagesThroughTwoHundredLines) {
  WriteFile("KOV-0793.NFO", JoinedWithCrLf(NumberedLines(200)));
  std::vector<host::Key> keys = {keys::Enter};
  keys.insert(keys.end(), 12, keys::PgDn);
  keys.insert(keys.end(), 12, keys::PgUp);
  keys.push_back(keys::Esc);
  host::HeadlessHost& host = Start(keys);
  std::vector<int> tops;
  host.OnPresent = [&](const host::HeadlessHost&) {
    const int top = browser::TopLine();
    // Screens presented with the same top count once, and 0 is left out because lines are numbered
    // from 1.
    if (top != 0 && (tops.empty() || tops.back() != top)) tops.push_back(top);
  };
  ASSERT_FALSE(View());
  // From 171 a full page would give 188, so the step is cut to 183. The way back counts from 183,
  // so it stops at other lines than the way down: 166, 149 and so on to 13, then 1.
  EXPECT_EQ(tops, (std::vector<int>{1,   18,  35,  52,  69, 86, 103, 120, 137, 154, 171, 183,
                                    166, 149, 132, 115, 98, 81, 64,  47,  30,  13,  1}));
}

// A key that leaves the top line where it is writes nothing; one that moves it redraws.
struct RedrawCase {
  const char* Name;
  int Lines;
  std::vector<host::Key> Before;
  host::Key Probe;
  bool Redraws;
};

class Redrawing : public TextViewerTest, public ::testing::WithParamInterface<RedrawCase> {};

TEST_P(Redrawing, OnlyWhenTheTopLineChanged) {
  WriteFile("KOV-0793.NFO", JoinedWithCrLf(NumberedLines(GetParam().Lines)));
  std::vector<host::Key> keys = {keys::Enter};
  keys.insert(keys.end(), GetParam().Before.begin(), GetParam().Before.end());
  // Taken before the probe key is appended, so it is that key's own index: with two keys in Before
  // it is 3, after the Enter at 0.
  const size_t probe = keys.size();
  keys.push_back(GetParam().Probe);
  keys.push_back(keys::Esc);
  Start(keys, KeyTimeMs(probe));
  ASSERT_FALSE(View());
  // Column 6 of row 4 is the first text cell, which a redraw overwrites, so the marker is still
  // there only if the probe key drew nothing.
  EXPECT_EQ(CharAt(6, 4) == MarkingHost::Marker, !GetParam().Redraws);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Redrawing,
    ::testing::Values(
        RedrawCase{"DownMoves", 30, {}, keys::Down, true},
        RedrawCase{"UpOnLine1", 30, {}, keys::Up, false},
        RedrawCase{"PgUpOnLine1", 30, {}, keys::PgUp, false},
        RedrawCase{"DownInAShortFile", 18, {}, keys::Down, false},
        RedrawCase{"PgDnInAShortFile", 18, {}, keys::PgDn, false},
        RedrawCase{"PgDnAtTheBottom", 46, {keys::PgDn, keys::PgDn}, keys::PgDn, false},
        RedrawCase{"DownAtTheBottom", 46, {keys::PgDn, keys::PgDn}, keys::Down, false},
        RedrawCase{"PgUpFromTheBottom", 46, {keys::PgDn, keys::PgDn}, keys::PgUp, true},
        RedrawCase{"IgnoredExtendedKey", 30, {}, keys::F1, false},
        RedrawCase{"OrdinaryKey", 30, {}, host::CharKey('q'), false}),
    [](const ::testing::TestParamInfo<RedrawCase>& info) { return info.param.Name; });

TEST_F(TextViewerTest, EightyCharacterLineEndsInTheNextRowsMargin) {
  std::vector<std::string> lines = NumberedLines(20);
  lines[0] = "";
  for (int i = 0; i < 8; ++i) lines[0] += "0123456789";
  WriteFile("KOV-0793.NFO", JoinedWithCrLf(lines));
  Start({keys::Enter, keys::Esc});
  ASSERT_FALSE(View());
  EXPECT_EQ(RowText(4, 6, 75), lines[0].substr(0, 75));
  // Characters 76 to 80 of the repeated digits are 56789. The line fills its 80 cells exactly, so
  // the next one still starts at column 6.
  EXPECT_EQ(RowText(5, 1, 5), "56789");
  EXPECT_EQ(RowText(5, 6, lines[1].size()), lines[1]);
  ExpectWindow(lines, 1);
}

TEST_F(TextViewerTest, BottomRowShowsOnly75CharactersAndKeepsTheFrame) {
  std::vector<std::string> lines = NumberedLines(19);
  lines[18] = std::string(75, 'L') + std::string(5, 'R');
  lines[17] = std::string(78, 'k');
  WriteFile("KOV-0793.NFO", JoinedWithCrLf(lines));
  Start({keys::Enter, keys::Esc});
  ASSERT_FALSE(View());
  EXPECT_EQ(RowText(22, 1, 3), "kkk");
  EXPECT_EQ(RowText(22, 6, 75), std::string(75, 'L'));
  ExpectWindow(lines, 1);
  ExpectFrameAndTitle("KOV-0793.NFO");
  // The last write ended exactly at column 80 of row 22.
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 23);
}

TEST_F(TextViewerTest, SameFileTwiceIsReadAfreshFromLine1) {
  const std::vector<std::string> first = NumberedLines(30);
  WriteFile("KOV-0793.SIT", JoinedWithCrLf(first));
  Start({keys::Down, keys::Enter, keys::PgDn, keys::Esc, keys::Down, keys::Enter, keys::Esc});
  ASSERT_FALSE(View());
  ASSERT_EQ(browser::TopLine(), 13);

  std::vector<std::string> second = NumberedLines(25);
  // The prefix makes each line differ from the first version, so a line left over from the earlier
  // load would show.
  for (std::string& line : second) line = "changed: " + line;
  WriteFile("KOV-0793.SIT", JoinedWithCrLf(second));
  ASSERT_FALSE(View());
  EXPECT_EQ(browser::TopLine(), 1);
  EXPECT_EQ(browser::LineCount(), 25);
  ExpectWindow(second, 1);
  ExpectFrameAndTitle("KOV-0793.SIT", WindowAttr);
}

TEST_F(TextViewerTest, ShortFileAfterALongOneShowsEmptyRows) {
  WriteFile("KOV-0793.MEM", JoinedWithCrLf(NumberedLines(300)));
  const std::vector<std::string> shortLines = NumberedLines(5);
  WriteFile("KOV-0793.NFO", JoinedWithCrLf(shortLines));
  // Two Ups and Enter open the long MEM file in the first pass; the lone Enter of the second opens
  // the NFO file.
  Start({keys::Up, keys::Up, keys::Enter, keys::PgDn, keys::Esc, keys::Enter, keys::Esc});
  ASSERT_FALSE(View());
  ASSERT_EQ(browser::LineCount(), 200);
  ASSERT_FALSE(View());
  EXPECT_EQ(browser::LineCount(), 5);
  EXPECT_EQ(browser::TextLines(6), "");
  ExpectWindow(shortLines, 1);
  ExpectFrameAndTitle("KOV-0793.NFO", WindowAttr);
}

TEST_F(TextViewerTest, ExitReturnsBeforeLoadingAnything) {
  // No file is written here, so an attempt to load one would end the program and fail the next
  // assertion.
  Start({keys::Esc, keys::Enter});
  ASSERT_FALSE(View());
  EXPECT_TRUE(browser::ExitChosen());
  EXPECT_EQ(browser::LineCount(), 0);
}

TEST_F(TextViewerTest, EachPassClearsExitChosen) {
  WriteFile("KOV-0793.NFO", "text\r\n");
  // The first two keys choose Exit; the last two open and leave the file in the second pass, which
  // must not inherit the flag.
  Start({keys::Esc, keys::Enter, keys::Enter, keys::Esc});
  ASSERT_FALSE(View());
  ASSERT_TRUE(browser::ExitChosen());
  ASSERT_FALSE(View());
  EXPECT_FALSE(browser::ExitChosen());
  EXPECT_EQ(browser::TextLines(1), "text");
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated. The cast keeps
// the low eight bits, so CR, LF and Ctrl-Z can turn up among them.
std::string RandomBytes(size_t count) {
  std::mt19937 random(793);
  std::string bytes(count, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  return bytes;
}

TEST_F(TextViewerTest, BinaryFileLoadsWithinTheLimits) {
  std::string bytes = RandomBytes(256 * 1024);
  WriteFile("KOV-0793.NFO", bytes);
  Start({keys::Enter, keys::PgDn, keys::Down, keys::Esc});
  ASSERT_FALSE(View());
  // The first line ends at a CR, at a Ctrl-Z or after 80 characters, whichever comes first. If
  // neither byte were found, npos would be larger than 80 and the minimum would still hold.
  const size_t firstEnd = bytes.find_first_of(std::string("\r\x1a", 2));
  EXPECT_EQ(browser::TextLines(1), bytes.substr(0, std::min<size_t>(firstEnd, 80)));
  EXPECT_LE(browser::LineCount(), 200);
  for (int n = 1; n <= browser::LineCount(); ++n) EXPECT_LE(browser::TextLines(n).size(), 80u);
}

TEST_F(TextViewerTest, BinaryFileWithoutCtrlZFillsTheStore) {
  std::string bytes = RandomBytes(256 * 1024);
  // With Ctrl-Z gone nothing ends the file early. A CR comes about once in 256 random bytes, so
  // 256 KiB hold roughly a thousand line ends, far more than the 200 lines kept.
  std::replace(bytes.begin(), bytes.end(), '\x1a', 'Z');
  WriteFile("KOV-0793.NFO", bytes);
  Start({keys::Enter, keys::PgDn, keys::PgDn, keys::Esc});
  ASSERT_FALSE(View());
  EXPECT_EQ(browser::LineCount(), 200);
  for (int n = 1; n <= 200; ++n) EXPECT_LE(browser::TextLines(n).size(), 80u);
}

// A file that cannot be read ends the program with the report at the cursor, which the menu
// left under the chosen row.
struct FailureCase {
  const char* Name;
  // Sets up the path from inside the test body. A failed ASSERT in it leaves only the lambda,
  // though the test still counts as failed.
  std::function<void()> Prepare;
  int Code;
};

class LoadFailures : public TextViewerTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(LoadFailures, EndTheProgramWithTheReport) {
  GetParam().Prepare();
  Start({keys::Enter});
  const std::optional<screen::ProgramEnd> end = View();
  ASSERT_TRUE(end);
  EXPECT_EQ(end->ExitCode, GetParam().Code);
  char digits[8];
  // The report gives the code in three digits, so 2 is looked for as 002.
  std::snprintf(digits, sizeof digits, "%03d", GetParam().Code);
  EXPECT_TRUE(std::regex_match(end->ReportLine, std::regex(std::string("Runtime error ") + digits +
                                                           " at [0-9A-F]{4}:[0-9A-F]{4}\\.")))
      << end->ReportLine;
  EXPECT_EQ(RowText(13, 1, end->ReportLine.size()), end->ReportLine);
  // The report ends with a line end, so from row 13 the cursor comes to the start of row 14.
  EXPECT_EQ(screen::CursorRow(), 14);
  EXPECT_EQ(screen::CursorColumn(), 1);
}

// A directory, a fifo and a device must all give code 5; reading a fifo without a writer would
// block, and /dev/zero never ends. /proc/self/mem counts as a regular file and opens, but nothing
// is mapped at its start, so the read fails instead.
INSTANTIATE_TEST_SUITE_P(
    Files, LoadFailures,
    ::testing::Values(
        FailureCase{"Missing", [] {}, 2},
        FailureCase{"Directory", [] { std::filesystem::create_directory("KOV-0793.NFO"); }, 5},
        FailureCase{"Fifo", [] { ASSERT_EQ(mkfifo("KOV-0793.NFO", 0600), 0); }, 5},
        FailureCase{"EndlessDevice",
                    [] { std::filesystem::create_symlink("/dev/zero", "KOV-0793.NFO"); }, 5},
        FailureCase{"ReadFails",
                    [] { std::filesystem::create_symlink("/proc/self/mem", "KOV-0793.NFO"); },
                    browser::io::ReadFault}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.Name; });

TEST_F(TextViewerTest, ReportsNameTheFailedStatement) {
  Start({keys::Enter, keys::Enter});
  const std::optional<screen::ProgramEnd> openFailure = View();
  ASSERT_TRUE(openFailure);
  // Made only after the first pass, which had to fail on opening a missing file; this one opens
  // and then fails on reading.
  std::filesystem::create_symlink("/proc/self/mem", "KOV-0793.NFO");
  Start({keys::Enter});
  const std::optional<screen::ProgramEnd> readFailure = View();
  ASSERT_TRUE(readFailure);
  const auto location = [](const std::string& report) {
    // Only the part from " at " on is compared: the error codes differ anyway, so whole reports
    // would differ even with equal locations.
    return report.substr(report.find(" at "));
  };
  EXPECT_NE(location(openFailure->ReportLine), location(readFailure->ReportLine));
}

}  // namespace
}  // namespace browser_test
