// The console: text output at the cursor, attributes, keys, delays and the two early ends.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "console_fixture.h"

namespace screen_test {
namespace {

using host::BreakKey;
using host::CharKey;
using host::ExtendedKey;
namespace keys = screen::keys;

// Runs what and returns the early end it took, if any.
template <typename Fn>
std::optional<screen::ProgramEnd> EndOf(Fn what) {
  // The console ends a program by throwing ProgramEnd. Catching it here lets a test go on and look
  // at the screen afterwards; an exception of another type passes through and fails the test.
  try {
    what();
  } catch (const screen::ProgramEnd& end) {
    return end;
  }
  return std::nullopt;
}

// Row r filled with a letter of its own, so scrolls show which row went where.
void FillRowsWithLetters() {
  for (int r = 1; r <= screen::Rows; ++r) {
    for (int c = 1; c <= screen::Columns; ++c) {
      // Cells are written straight into screen memory, so the cursor stays put and nothing
      // scrolls. Row 1 is "A" with attribute 1, row 25 is "Y" with attribute 25; after one scroll
      // row r holds what r + 1 held.
      screen::TextScreen()[screen::CellOffset(c, r)] = static_cast<uint8_t>('A' + r - 1);
      screen::TextScreen()[screen::CellOffset(c, r) + 1] = static_cast<uint8_t>(r);
    }
  }
}

TEST_F(ConsoleTest, StartsOnAClearedGreyScreenWithTheVgaPalette) {
  EXPECT_EQ(screen::TextAttr(), 7);
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 1);
  screen::Palette palette;
  screen::ReadPalette(palette);
  auto rgb = [&](int colour) {
    const int e = screen::PaletteEntryOf(colour) * 3;
    return std::array<int, 3>{palette[e], palette[e + 1], palette[e + 2]};
  };
  EXPECT_EQ(rgb(0), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(rgb(1), (std::array<int, 3>{0, 0, 42}));
  // Colour 6 is the odd one out of the dark colours: its green is halved to 21, which makes it
  // brown instead of dark yellow.
  EXPECT_EQ(rgb(6), (std::array<int, 3>{42, 21, 0}));
  EXPECT_EQ(rgb(7), (std::array<int, 3>{42, 42, 42}));
  EXPECT_EQ(rgb(8), (std::array<int, 3>{21, 21, 21}));
  EXPECT_EQ(rgb(12), (std::array<int, 3>{63, 21, 21}));
  EXPECT_EQ(rgb(14), (std::array<int, 3>{63, 63, 21}));
  EXPECT_EQ(rgb(15), (std::array<int, 3>{63, 63, 63}));
}

TEST_F(ConsoleTest, ClearScreenFillsBlanksInTextAttrAndHomesTheCursor) {
  screen::MoveCursor(40, 12);
  screen::SetTextAttr(0x1E);
  screen::ClearScreen();
  // A cell is two bytes, the character at the even offset and its attribute at the odd one after
  // it.
  for (int offset = 0; offset < screen::ScreenBytes; offset += 2) {
    ASSERT_EQ(screen::TextScreen()[offset], ' ') << offset;
    ASSERT_EQ(screen::TextScreen()[offset + 1], 0x1E) << offset;
  }
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 1);
}

struct CursorMove {
  const char* Name;
  uint8_t Column, Row;
};

// One coordinate out of range drops the whole move. The valid half must not be applied either:
// column 0 with row 5 leaves the row at 7.
class IgnoredMove : public ConsoleTest, public ::testing::WithParamInterface<CursorMove> {};

TEST_P(IgnoredMove, LeavesTheCursorWhereItWas) {
  screen::MoveCursor(10, 7);
  screen::MoveCursor(GetParam().Column, GetParam().Row);
  EXPECT_EQ(screen::CursorColumn(), 10);
  EXPECT_EQ(screen::CursorRow(), 7);
  // Writing checks the place that output really uses, not just the position the console reports.
  screen::WriteChar('x');
  EXPECT_EQ(CharAt(10, 7), 'x');
}

INSTANTIATE_TEST_SUITE_P(OffScreen, IgnoredMove,
                         ::testing::Values(CursorMove{"Column0", 0, 5}, CursorMove{"Row0", 5, 0},
                                           CursorMove{"Column81", 81, 5},
                                           CursorMove{"Row26", 5, 26},
                                           CursorMove{"Both255", 255, 255}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ConsoleTest, MoveCursorReachesEveryCorner) {
  for (const auto& [column, row] : {std::pair{1, 1}, {80, 1}, {1, 25}, {80, 25}}) {
    screen::MoveCursor(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
    EXPECT_EQ(screen::CursorColumn(), column);
    EXPECT_EQ(screen::CursorRow(), row);
  }
}

TEST_F(ConsoleTest, WritesStoreTheCharacterInTextAttrAndAdvance) {
  screen::SetTextAttr(0x4E);
  screen::MoveCursor(3, 4);
  screen::WriteText("ab");
  EXPECT_EQ(RowText(4, 3, 2), "ab");
  EXPECT_EQ(AttrAt(3, 4), 0x4E);
  EXPECT_EQ(AttrAt(4, 4), 0x4E);
  // The next cell still has attribute 7 from the start of the console, so changing TextAttr
  // affects later writes and leaves cells already on the screen alone.
  EXPECT_EQ(AttrAt(5, 4), 7);
  EXPECT_EQ(screen::CursorColumn(), 5);
}

TEST_F(ConsoleTest, WritingIntoColumn80GoesOnAtColumn1OfTheNextRow) {
  FillRowsWithLetters();
  screen::MoveCursor(80, 10);
  // The cursor wraps as soon as "x" is stored in column 80, so "y" lands at (1, 11) and leaves the
  // cursor at column 2.
  screen::WriteText("xy");
  EXPECT_EQ(CharAt(80, 10), 'x');
  EXPECT_EQ(CharAt(1, 11), 'y');
  EXPECT_EQ(screen::CursorColumn(), 2);
  EXPECT_EQ(screen::CursorRow(), 11);
  EXPECT_EQ(CharAt(1, 1), 'A');  // no scroll
}

TEST_F(ConsoleTest, WritingIntoColumn80OfRow25ScrollsUpOneRow) {
  FillRowsWithLetters();
  screen::SetTextAttr(0x1F);
  screen::MoveCursor(80, 25);
  // The scroll comes with this write itself and does not wait for another character. "Z" is stored
  // in row 25 first and then moves up with its row, which is why it is found at the end of row 24.
  screen::WriteChar('Z');
  for (int r = 1; r <= 23; ++r) {
    // Row r now holds the letter and the attribute of row r + 1: row 1 shows "B" with attribute 2.
    EXPECT_EQ(RowText(r), std::string(80, static_cast<char>('A' + r))) << r;
    EXPECT_EQ(AttrAt(1, r), r + 1) << r;
  }
  EXPECT_EQ(RowText(24), std::string(79, 'Y') + "Z");
  EXPECT_EQ(AttrAt(80, 24), 0x1F);
  EXPECT_EQ(RowText(25), std::string(80, ' '));
  // The row that scrolls in is blank in the current attribute, 0x1F here, not in the attribute the
  // old row had.
  for (int c = 1; c <= 80; ++c) EXPECT_EQ(AttrAt(c, 25), 0x1F) << c;
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 25);
}

TEST_F(ConsoleTest, EightyCharactersFromColumn1ThenEndLineLeaveAnEmptyRow) {
  screen::ClearScreen();
  screen::WriteText(std::string(80, '='));
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 2);
  // The 80th character has already moved the cursor to row 2, so ending the line moves it once
  // more, to row 3, and row 2 stays blank.
  screen::EndLine();
  EXPECT_EQ(screen::CursorRow(), 3);
  screen::WriteText("next");
  EXPECT_EQ(RowText(2), std::string(80, ' '));
  EXPECT_EQ(RowText(3, 1, 4), "next");
}

// A start position, one control code, and what should be left: the cursor, whether the screen
// moved up, and how often the host's bell rang.
struct ControlCase {
  const char* Name;
  uint8_t Code;
  int StartColumn, StartRow;
  int Column, Row;  // the cursor afterwards
  bool Scrolls;
  int Bells;
};

class ControlCode : public ConsoleTest, public ::testing::WithParamInterface<ControlCase> {};

// Bell, backspace, line feed and carriage return act on the cursor and store nothing.
TEST_P(ControlCode, MovesTheCursorWithoutStoring) {
  const ControlCase& c = GetParam();
  FillRowsWithLetters();
  screen::SetTextAttr(0x2A);
  screen::MoveCursor(static_cast<uint8_t>(c.StartColumn), static_cast<uint8_t>(c.StartRow));
  screen::WriteChar(c.Code);
  EXPECT_EQ(screen::CursorColumn(), c.Column);
  EXPECT_EQ(screen::CursorRow(), c.Row);
  EXPECT_EQ(Host().Bells, c.Bells);
  // After a scroll row r shows the letter that was in r + 1, and 24 rows are compared; otherwise
  // all 25 must be unchanged. This also proves that the code left no glyph behind.
  const int shift = c.Scrolls ? 1 : 0;
  for (int r = 1; r <= 25 - shift; ++r) {
    ASSERT_EQ(RowText(r), std::string(80, static_cast<char>('A' + r - 1 + shift))) << r;
  }
  if (c.Scrolls) {
    EXPECT_EQ(RowText(25), std::string(80, ' '));
    EXPECT_EQ(AttrAt(1, 25), 0x2A);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Output, ControlCode,
    ::testing::Values(ControlCase{"Bell", keys::Bell, 30, 5, 30, 5, false, 1},
                      ControlCase{"Backspace", keys::Backspace, 30, 5, 29, 5, false, 0},
                      ControlCase{"BackspaceAtColumn2", keys::Backspace, 2, 5, 1, 5, false, 0},
                      ControlCase{"BackspaceAtColumn1", keys::Backspace, 1, 5, 1, 5, false, 0},
                      ControlCase{"LineFeed", keys::LineFeed, 30, 5, 30, 6, false, 0},
                      ControlCase{"LineFeedOnRow25", keys::LineFeed, 30, 25, 30, 25, true, 0},
                      ControlCase{"CarriageReturn", keys::Enter, 30, 5, 1, 5, false, 0}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ConsoleTest, EveryOtherCodeIsStoredAsItsGlyph) {
  for (int code = 0; code < 256; ++code) {
    if (code == keys::Bell || code == keys::Backspace || code == keys::LineFeed ||
        code == keys::Enter)
      continue;
    // Going back to the same cell for each code keeps the cursor from wrapping, so column 6 is the
    // right answer each time.
    screen::MoveCursor(5, 5);
    screen::WriteChar(static_cast<uint8_t>(code));
    ASSERT_EQ(CharAt(5, 5), code);
    ASSERT_EQ(screen::CursorColumn(), 6) << code;
  }
}

TEST_F(ConsoleTest, TabIsOneCellNotExpanded) {
  screen::MoveCursor(1, 1);
  screen::WriteText("a\tb");
  // Code 9 is stored as a glyph in one cell, and "b" follows directly in column 3 with no jump to
  // a tab stop.
  EXPECT_EQ(CharAt(2, 1), 9);
  EXPECT_EQ(CharAt(3, 1), 'b');
  EXPECT_EQ(screen::CursorColumn(), 4);
}

TEST_F(ConsoleTest, EndLineIsCarriageReturnThenLineFeed) {
  screen::MoveCursor(40, 25);
  // Filling after the move is fine, since it writes to memory and leaves the cursor at (40, 25).
  // Ending the line there returns to column 1 and scrolls, which brings "B" to the top row.
  FillRowsWithLetters();
  screen::EndLine();
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 25);
  EXPECT_EQ(CharAt(1, 1), 'B');
}

// Written is the whole expected field, padding included, so its length also tells where the cursor
// should stop.
struct WidthCase {
  const char* Name;
  std::string Text;
  int Width;
  std::string Written;
};

class FieldWidth : public ConsoleTest, public ::testing::WithParamInterface<WidthCase> {};

TEST_P(FieldWidth, PadsOnTheLeft) {
  const WidthCase& c = GetParam();
  // Clearing comes before the colour is set, so cells outside the field keep attribute 7 and any
  // write past its end shows up as 0x0C.
  screen::ClearScreen();
  screen::SetTextAttr(0x0C);
  screen::MoveCursor(1, 3);
  // A text of one character goes through WriteChar and longer ones through WriteText, so a single
  // table covers the padding of both.
  if (c.Text.size() == 1) {
    screen::WriteChar(static_cast<uint8_t>(c.Text[0]), c.Width);
  } else {
    screen::WriteText(c.Text, c.Width);
  }
  const int n = static_cast<int>(c.Written.size());
  EXPECT_EQ(RowText(3, 1, n), c.Written);
  for (int col = 1; col <= n; ++col) EXPECT_EQ(AttrAt(col, 3), 0x0C) << col;
  EXPECT_EQ(CharAt(n + 1, 3), ' ');
  EXPECT_EQ(AttrAt(n + 1, 3), 7);  // nothing written past the field
  EXPECT_EQ(screen::CursorColumn(), n + 1);
}

// The width is a minimum: 4 does not cut ten characters short, and 12 puts two blanks before them.
// Width 79 is the widest here that stays within the row and leaves the cursor at column 80.
INSTANTIATE_TEST_SUITE_P(
    Text, FieldWidth,
    ::testing::Values(WidthCase{"TextWidth0", "0123456789", 0, "0123456789"},
                      WidthCase{"TextNarrowerWidth", "0123456789", 4, "0123456789"},
                      WidthCase{"TextWidth12", "0123456789", 12, "  0123456789"},
                      WidthCase{"TextWidth79", "0123456789", 79,
                                std::string(69, ' ') + "0123456789"},
                      WidthCase{"CharWidth0", "x", 0, "x"}, WidthCase{"CharWidth1", "x", 1, "x"},
                      WidthCase{"CharWidth4", "x", 4, "   x"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(ConsoleTest, WriteTextWidth80OfTenCharactersFillsTheRow) {
  screen::MoveCursor(1, 3);
  // Seventy blanks and ten characters reach column 80, so the write wraps to (1, 4). The table
  // above cannot hold this case, as its checks look at the cell after the field in the same row.
  screen::WriteText("0123456789", 80);
  EXPECT_EQ(RowText(3), std::string(70, ' ') + "0123456789");
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 4);
}

struct NumberCase {
  uint16_t Value;
  int Width;
  std::string Written;
};

void PrintTo(const NumberCase& c, std::ostream* os) {
  *os << c.Value << " in width " << c.Width;
}

class Number : public ConsoleTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(Number, IsItsDecimalDigitsPadded) {
  screen::MoveCursor(1, 1);
  screen::WriteNumber(GetParam().Value, GetParam().Width);
  const std::string& written = GetParam().Written;
  // One cell more than the number is read, so a stray digit or blank too many in front of it would
  // fail the comparison.
  EXPECT_EQ(RowText(1, 1, static_cast<int>(written.size()) + 1), written + " ");
  EXPECT_EQ(screen::CursorColumn(), static_cast<int>(written.size()) + 1);
}

// The values run from 0, which must still give one digit, to 65535, the largest 16-bit number.
// Width 5 puts one blank before 5000, and width 3 does not shorten 44000.
INSTANTIATE_TEST_SUITE_P(Values, Number,
                         ::testing::Values(NumberCase{0, 0, "0"}, NumberCase{7, 0, "7"},
                                           NumberCase{10000, 0, "10000"},
                                           NumberCase{65535, 0, "65535"},
                                           NumberCase{5000, 5, " 5000"},
                                           NumberCase{44000, 3, "44000"}));

struct ColourCase {
  uint8_t Attr, Colour, Result;
};

void PrintTo(const ColourCase& c, std::ostream* os) {
  *os << "colour " << int(c.Colour) << " on attribute " << int(c.Attr);
}

class TextColour : public ConsoleTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(TextColour, SetsTheForegroundAndKeepsTheBackground) {
  // Attribute bits 4-6 survive. Colour 255 on 0x1F keeps background 0x10, adds foreground 0x0F and
  // blink 0x80, which makes 0x9F.
  screen::SetTextAttr(GetParam().Attr);
  screen::SetTextColour(GetParam().Colour);
  EXPECT_EQ(screen::TextAttr(), GetParam().Result);
}

// Above 15 the colour keeps its low four bits and blinks; the old blink bit always goes.
INSTANTIATE_TEST_SUITE_P(Values, TextColour,
                         ::testing::Values(ColourCase{0x07, 15, 0x0F}, ColourCase{0x07, 20, 0x84},
                                           ColourCase{0x70, 4, 0x74}, ColourCase{0x8F, 7, 0x07},
                                           ColourCase{0x1F, 0, 0x10}, ColourCase{0x1F, 255, 0x9F},
                                           ColourCase{0x47, 16, 0xC0}));

TEST_F(ConsoleTest, MoveCellsCopiesOverlappingRangesAsThroughATemporary) {
  auto memory = screen::DisplayMemory();
  for (int i = 0; i < 20; ++i) memory[i] = static_cast<uint8_t>(i + 1);
  // The arguments are source, destination and byte count. Copying upwards byte by byte would
  // overwrite bytes 4-19 before reading them and repeat the first four values; this direction
  // needs a copy from the end or a buffer.
  screen::MoveCells(0, 4, 16);  // forward overlap
  for (int i = 0; i < 16; ++i) EXPECT_EQ(memory[4 + i], i + 1) << i;
  for (int i = 0; i < 20; ++i) memory[i] = static_cast<uint8_t>(i + 1);
  screen::MoveCells(4, 0, 16);  // backward overlap
  for (int i = 0; i < 16; ++i) EXPECT_EQ(memory[i], i + 5) << i;
}

TEST_F(ConsoleTest, MoveCellsReadsTheUnshownRowAfterRow25AsBlack) {
  // Three rows are read from row 24 on: rows 24 and 25, then 160 bytes past the visible screen.
  // Those are zero, not blanks in attribute 7, so row 3 ends up with code 0 and attribute 0.
  screen::MoveCells(screen::CellOffset(1, 24), 0, 3 * screen::RowBytes);
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(RowText(2), std::string(80, ' '));
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(CharAt(c, 3), 0) << c;
    EXPECT_EQ(AttrAt(c, 3), 0) << c;
  }
}

TEST_F(ConsoleTest, MoveCellsOutsideDisplayMemoryChangesNothing) {
  FillRowsWithLetters();
  // DisplayMemory gives a view of the live bytes, so they are copied out here; comparing against
  // the view itself would hold whatever the moves did.
  const std::array<uint8_t, screen::DisplayMemoryBytes> before = [] {
    std::array<uint8_t, screen::DisplayMemoryBytes> copy;
    std::ranges::copy(screen::DisplayMemory(), copy.begin());
    return copy;
  }();
  // In turn the destination runs two bytes over the end, the source does, and the source starts
  // before the beginning. Each move is dropped whole: not even the part that fits is copied.
  screen::MoveCells(0, screen::DisplayMemoryBytes - 2, 4);
  screen::MoveCells(screen::DisplayMemoryBytes - 2, 0, 4);
  screen::MoveCells(-2, 0, 4);
  EXPECT_TRUE(std::ranges::equal(screen::DisplayMemory(), before));
}

TEST_F(ConsoleTest, PaletteWrittenIsReadBackAndShownAtTheNextDelay) {
  screen::Palette palette{};
  // Components are six bits wide, so the values stay within 0-63 and can come back unchanged.
  for (size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i % 64);
  screen::WritePalette(palette);
  screen::Palette back;
  screen::ReadPalette(back);
  EXPECT_EQ(back, palette);
  screen::DelayMs(1);
  EXPECT_EQ(Host().ShownPalette(), palette);
}

TEST_F(ConsoleTest, CellsReachTheHostAtEveryDelayPollAndRead) {
  Start({{50, CharKey('k')}});
  screen::WriteChar('1');
  screen::DelayMs(1);
  EXPECT_EQ(Host().ShownCells()[screen::CellOffset(1, 1)], '1');
  screen::WriteChar('2');
  // The answer does not matter here; the poll is made because it also passes the screen on to the
  // host.
  screen::KeyWaiting();
  EXPECT_EQ(Host().ShownCells()[screen::CellOffset(2, 1)], '2');
  screen::WriteChar('3');
  // The key is due at 50 ms, so this read has to wait, and the character written just before must
  // have been shown by the time it returns.
  EXPECT_EQ(screen::ReadKey(), 'k');
  EXPECT_EQ(Host().ShownCells()[screen::CellOffset(3, 1)], '3');
}

TEST_F(ConsoleTest, HideCursorSwitchesItOff) {
  EXPECT_FALSE(screen::CursorHidden());
  screen::HideCursor();
  EXPECT_TRUE(screen::CursorHidden());
}

TEST_F(ConsoleTest, PlainKeyReadsAsItsCode) {
  Start({{0, CharKey('a')}, {0, CharKey(keys::BreakChar)}});
  EXPECT_TRUE(screen::KeyWaiting());
  EXPECT_TRUE(screen::KeyWaiting());  // consumes nothing
  EXPECT_EQ(screen::ReadKey(), 'a');
  EXPECT_EQ(screen::ReadKey(), keys::BreakChar);  // a typed code 3 is no break
  EXPECT_FALSE(screen::KeyWaiting());
}

TEST_F(ConsoleTest, ExtendedKeyReadsAsZeroThenItsCodeAndWaitsBetween) {
  Start({{0, ExtendedKey(keys::Up)}, {0, CharKey('b')}});
  EXPECT_EQ(screen::ReadKey(), 0);
  // The second half of an extended key counts as a waiting key. A caller that polls before each
  // read therefore still gets the code, and "b" cannot slip in between.
  EXPECT_TRUE(screen::KeyWaiting());
  EXPECT_EQ(screen::ReadKey(), keys::Up);
  EXPECT_EQ(screen::ReadKey(), 'b');
  EXPECT_FALSE(screen::KeyWaiting());
}

TEST_F(ConsoleTest, ReadKeyWaitsForTheNextKey) {
  Start({{2500, CharKey('w')}});
  EXPECT_EQ(screen::ReadKey(), 'w');
  // The read took the headless clock forward to the moment the key was due and no further.
  EXPECT_EQ(NowMs(), 2500);
}

TEST_F(ConsoleTest, KeysBeyondTheQueueAreKeptInOrder) {
  std::vector<host::HeadlessHost::ScriptedKey> script;
  for (int i = 0; i < 70; ++i) script.push_back({0, CharKey(static_cast<uint8_t>(33 + i))});
  Start(script);
  // All 70 keys are due at once, so the console can take in as many as it has room for during this
  // delay. The rest must follow in order, without loss or repetition.
  screen::DelayMs(1);
  for (int i = 0; i < 70; ++i) ASSERT_EQ(screen::ReadKey(), 33 + i) << i;
  EXPECT_FALSE(screen::KeyWaiting());
}

TEST_F(ConsoleTest, DelayZeroReturnsAtOnce) {
  screen::WriteChar('x');
  screen::DelayMs(0);
  EXPECT_EQ(NowMs(), 0);
  screen::DelayMs(15);
  EXPECT_EQ(NowMs(), 15);
}

TEST_F(ConsoleTest, DelaysKeepOneScheduleAcrossShortWork) {
  screen::DelayMs(10);
  Host().SleepUntilUs(Host().NowUs() + 3000);  // 3 ms of work
  screen::DelayMs(10);
  // The second delay counts from the end of the first, at 10 ms, not from the 13 ms at which it
  // was called. The 3 ms of work are absorbed, so a paced loop does not drift.
  EXPECT_EQ(NowMs(), 20);
}

TEST_F(ConsoleTest, DelayAfterALongGapStartsAFreshSchedule) {
  screen::DelayMs(10);
  Host().SleepUntilUs(Host().NowUs() + 500'000);  // waiting on the user
  screen::DelayMs(10);
  // The old schedule would be due at 20 ms, long past by 510, and later delays would return at
  // once to catch up. Starting afresh from 510 gives 520.
  EXPECT_EQ(NowMs(), 520);
}

TEST_F(ConsoleTest, KeyPollInAPacedLoopAddsNoTime) {
  for (int step = 0; step < 20; ++step) {
    screen::DelayMs(5);
    ASSERT_FALSE(screen::KeyWaiting());
  }
  // Twenty steps of 5 ms make exactly 100. A poll between delays must not wait for input, or each
  // step would grow.
  EXPECT_EQ(NowMs(), 100);
}

TEST_F(ConsoleTest, BusyKeyPollWaitsForInputInsteadOfSpinning) {
  Start({{1000, CharKey('x')}});
  int polls = 0;
  while (!screen::KeyWaiting()) ++polls;
  EXPECT_EQ(NowMs(), 1000);
  // Each idle poll waited a while for input; a spinning poll would take a million turns.
  EXPECT_LT(polls, 1000);
  EXPECT_EQ(screen::ReadKey(), 'x');
}

TEST_F(ConsoleTest, BreakIsAWaitingKeyAndTheNextReadEndsWith255) {
  Start({{0, CharKey('a')}, {0, BreakKey()}});
  screen::SetTextAttr(0x0E);
  screen::MoveCursor(5, 10);
  EXPECT_TRUE(screen::KeyWaiting());
  EXPECT_TRUE(screen::KeyWaiting());
  // The "a" typed earlier is not returned: the read ends the program even though an ordinary key
  // came first.
  const auto end = EndOf([] { screen::ReadKey(); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->ExitCode, 255);
  EXPECT_EQ(end->ReportLine, "^C");
  // The mark is written at the cursor in the current attribute, followed by a new line, so the
  // cursor ends at (1, 11).
  EXPECT_EQ(RowText(10, 5, 3), "^C ");
  EXPECT_EQ(AttrAt(5, 10), 0x0E);
  EXPECT_EQ(AttrAt(6, 10), 0x0E);
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 11);
  // The host has been shown the mark by the time the exception arrives, with no further delay or
  // poll needed.
  EXPECT_EQ(Host().ShownCells()[screen::CellOffset(5, 10)], '^');
}

TEST_F(ConsoleTest, BreakEndsTheProgramAtTheEndOfTheNextWrite) {
  Start({{3, BreakKey()}});
  screen::DelayMs(5);  // the break arrives meanwhile and is taken at the next delay or poll
  screen::DelayMs(5);
  screen::MoveCursor(1, 2);
  const auto end = EndOf([] { screen::WriteText("ab"); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->ExitCode, 255);
  // Both characters are on the screen before the mark, so the break is acted on after the whole
  // text and not between its characters.
  EXPECT_EQ(RowText(2, 1, 4), "ab^C");
}

TEST_F(ConsoleTest, BreakDiscardsTheKeysTypedBeforeIt) {
  Start({{0, CharKey('a')}, {0, ExtendedKey(keys::Down)}, {0, BreakKey()}});
  screen::DelayMs(1);
  EXPECT_TRUE(EndOf([] { screen::WriteChar('w'); }));
  // Nothing is left: the plain key, the extended key and the break itself are all gone, so whoever
  // catches the end starts with an empty queue.
  EXPECT_FALSE(screen::KeyWaiting());
}

TEST_F(ConsoleTest, BreakGoesAheadOfAFullKeyBuffer) {
  // More keys than the console holds, then the break: the host still has the break.
  std::vector<host::HeadlessHost::ScriptedKey> script(40, {0, CharKey('x')});
  script.push_back({0, BreakKey()});
  Start(script);
  EXPECT_TRUE(screen::KeyWaiting());
  const auto end = EndOf([] { screen::ReadKey(); });
  ASSERT_TRUE(end) << "a typed key was read before the break";
  EXPECT_EQ(end->ExitCode, 255);
}

TEST_F(ConsoleTest, LongWorkEndsAtABreakWaitingWithTheHost) {
  Start({{0, CharKey('a')}, {0, BreakKey()}});
  screen::MoveCursor(1, 3);
  // No delay, poll or write has come before this, so the check has to ask the host itself. It
  // finds the break although "a" is ahead of it.
  const auto end = EndOf([] { screen::CheckBreak(); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->ExitCode, 255);
  EXPECT_EQ(RowText(3, 1, 3), "^C ");
}

TEST_F(ConsoleTest, LongWorkGoesOnWithoutABreak) {
  Start({{0, CharKey('a')}, {5, BreakKey()}});
  // The clock stands at 0 and the break is due at 5 ms, so the check must return normally. The
  // read after it shows that looking for a break does not lose the typed key.
  EXPECT_FALSE(EndOf([] { screen::CheckBreak(); }));
  EXPECT_EQ(screen::ReadKey(), 'a');
}

TEST_F(ConsoleTest, BreakAfterTheHostsTimeLimitStillEnds) {
  // The headless host reports a break at every poll once its script is over.
  host::HeadlessHost host({}, 100);
  screen::StartConsole(host);
  const auto end = EndOf([] { screen::ReadKey(); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->ExitCode, 255);
}

// Location is two 16-bit halves in one number, reported high half first: 0x0A1C0127 reads as
// 0A1C:0127.
struct FailureCase {
  uint16_t Code;
  uint32_t Location;
  std::string Report;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << "code " << c.Code;
}

class IoFailure : public ConsoleTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(IoFailure, ReportsAtTheCursorAndEndsWithTheCode) {
  const FailureCase& c = GetParam();
  screen::SetTextAttr(0x0F);
  screen::MoveCursor(1, 13);
  // FailIo does not return; it throws the same ProgramEnd as a break does, with the error code as
  // the exit code in place of 255.
  const auto end = EndOf([&] { screen::FailIo(c.Code, c.Location); });
  ASSERT_TRUE(end);
  EXPECT_EQ(end->ExitCode, c.Code);
  EXPECT_EQ(end->ReportLine, c.Report);
  EXPECT_EQ(RowText(13, 1, static_cast<int>(c.Report.size()) + 1), c.Report + " ");
  EXPECT_EQ(AttrAt(1, 13), 0x0F);
  // Carriage return and line feed after it.
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 14);
  EXPECT_EQ(Host().ShownCells()[screen::CellOffset(1, 13)], 'R');
}

// The report has a fixed shape: the code is padded to three decimal digits and each half of the
// location to four upper-case hex digits, so code 2 reads 002 and a zero half reads 0000.
INSTANTIATE_TEST_SUITE_P(
    Codes, IoFailure,
    ::testing::Values(FailureCase{2, 0x0A1C'0127, "Runtime error 002 at 0A1C:0127."},
                      FailureCase{5, 0x0000'BEEF, "Runtime error 005 at 0000:BEEF."},
                      FailureCase{103, 0xFFFF'0000, "Runtime error 103 at FFFF:0000."}));

}  // namespace
}  // namespace screen_test
