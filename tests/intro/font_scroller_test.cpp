// The font scroller with the real text and glyphs: the band's shift, which glyph column each
// step feeds, glyphs that leave cells blank, characters without a glyph, and the stream's
// wrap.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>

#include "assets/assets.h"
#include "intro/font_scroller.h"
#include "intro/frame_counter.h"
#include "intro_fixture.h"
#include "screen/uncrunch.h"

namespace intro_test {
namespace {

constexpr int TopRow = 3;
constexpr int StreamCycle = 14 * 72;
constexpr int StepsPerCycle = StreamCycle * 8;

struct Cell {
  uint8_t Char, Attr;
  bool operator==(const Cell&) const = default;
};
constexpr Cell Black{0, 0};

std::ostream& operator<<(std::ostream& os, const Cell& c) {
  return os << "(" << int{c.Char} << ", " << int{c.Attr} << ")";
}

Cell ScreenCell(int column, int row) {
  const uint8_t* cell = &screen::TextScreen()[screen::CellOffset(column, row)];
  return {cell[0], cell[1]};
}

// The stream character at position p (from 1): line ((p - 1) div 72) mod 14, in order.
uint8_t StreamChar(int p) {
  const int index = (p - 1) % StreamCycle;
  return static_cast<uint8_t>(assets::FontScrollText[index / 72][index % 72]);
}

// A glyph's cell as its image draws it into an all-zero grid.
Cell GlyphCell(uint8_t ch, int column, int row) {
  static std::map<uint8_t, Cells> decoded;
  auto [it, added] = decoded.try_emplace(ch);
  if (added) {
    it->second.fill(0);
    screen::Uncrunch(assets::GlyphFor(ch), it->second);
  }
  return {CharIn(it->second, column, row), AttrIn(it->second, column, row)};
}

// What step n (from 1) feeds into column 80 of band row r (1 to 5): column ((n - 1) mod 8)
// + 1 of the character at stream position 10 + (n - 1) div 8, the first column blank.
Cell Fed(int n, int r) {
  const int column = (n - 1) % 8 + 1;
  if (column == 1) return Black;
  return GlyphCell(StreamChar(10 + (n - 1) / 8), column - 1, r);
}

// The first stream position from 10 on that holds ch.
int PositionOf(char ch) {
  for (int p = 10; p < 10 + StreamCycle; ++p) {
    if (StreamChar(p) == static_cast<uint8_t>(ch)) return p;
  }
  ADD_FAILURE() << "no " << ch << " in the text";
  return 10;
}

// The step that feeds the last column of the character at stream position p.
int LastStepOf(int p) {
  return (p - 10) * 8 + 8;
}

class FontScrollerTest : public IntroTest {
 protected:
  void SetUp() override {
    IntroTest::SetUp();
    FillWithPattern();
    intro::ZeroFontScrollerState();
    intro::ResetFontScroller();
    intro::SetFontTextLineCount(14);
    intro::SetFontCharHold(7);
    intro::SetFrameCounter(811);
  }

  // One step as the driver makes it: the glyph buffer is cleared first.
  void Step(int16_t topRow = TopRow) {
    GlyphBuffer.fill(0);
    intro::StepFontScroller(topRow, GlyphBuffer);
    ++Steps;
  }
  void StepUntil(int n) {
    while (Steps < n) Step();
  }

  // After the last step of a character, its eight columns stand in columns 73 to 80.
  void ExpectCharacterInColumns73To80(int p) {
    for (int r = 1; r <= 5; ++r) {
      EXPECT_EQ(ScreenCell(73, TopRow + r - 1), Black) << "band row " << r;
      for (int c = 1; c <= 7; ++c) {
        EXPECT_EQ(ScreenCell(73 + c, TopRow + r - 1), GlyphCell(StreamChar(p), c, r))
            << "band row " << r << ", glyph column " << c;
      }
    }
  }

  Cells GlyphBuffer{};
  int Steps = 0;
};

TEST_F(FontScrollerTest, FirstStepShiftsTheBandLeftAndFeedsABlankColumn) {
  const Cells before = DelayRecordingHost::Copy(screen::TextScreen());
  Step();
  const Cells after = DelayRecordingHost::Copy(screen::TextScreen());
  for (int row = 1; row <= 25; ++row) {
    const bool inBand = row >= 3 && row <= 7;
    for (int column = 1; column <= 80; ++column) {
      Cell expected{CharIn(before, column, row), AttrIn(before, column, row)};
      if (inBand) {
        expected = column == 80
                       ? Black
                       : Cell{CharIn(before, column + 1, row), AttrIn(before, column + 1, row)};
      }
      ASSERT_EQ((Cell{CharIn(after, column, row), AttrIn(after, column, row)}), expected)
          << "column " << column << ", row " << row;
    }
  }
  EXPECT_EQ(intro::FrameCounter(), 812);
  EXPECT_TRUE(Host().AtDelays.empty());  // no wait of its own
  EXPECT_EQ(NowMs(), 0);
}

TEST_F(FontScrollerTest, TheTextStartsAtPosition10AndItsFirstGlyphAtStep17) {
  // The stored text opens with eleven blanks: positions 10 and 11 feed blank columns.
  for (int n = 1; n <= 17; ++n) {
    Step();
    for (int r = 1; r <= 5; ++r) ASSERT_EQ(ScreenCell(80, TopRow + r - 1), Black) << n;
  }
  ASSERT_EQ(StreamChar(12), 'h');
  int visible = 0;
  for (int n = 18; n <= 24; ++n) {
    Step();
    for (int r = 1; r <= 5; ++r) {
      const Cell fed = ScreenCell(80, TopRow + r - 1);
      EXPECT_EQ(fed, GlyphCell('h', n - 17, r)) << "step " << n << ", band row " << r;
      if (fed != Black) ++visible;
    }
  }
  EXPECT_GT(visible, 0);
  ExpectCharacterInColumns73To80(12);
  // Step 25 feeds the blank first column of the next character.
  Step();
  for (int r = 1; r <= 5; ++r) EXPECT_EQ(ScreenCell(80, TopRow + r - 1), Black);
  EXPECT_EQ(ScreenCell(79, TopRow), GlyphCell('h', 7, 1));
}

TEST_F(FontScrollerTest, EveryStepFeedsTheColumnOfTheTimelineThroughThreeCycles) {
  for (int n = 1; n <= 3 * StepsPerCycle + 16; ++n) {
    Step();
    for (int r = 1; r <= 5; ++r) {
      ASSERT_EQ(ScreenCell(80, TopRow + r - 1), Fed(n, r)) << "step " << n << ", band row " << r;
    }
  }
  EXPECT_EQ(intro::FrameCounter(), 811 + 3 * StepsPerCycle + 16);
}

TEST_F(FontScrollerTest, HyphenDrawsOnlyTheBandsMiddleRow) {
  const int p = PositionOf('-');
  StepUntil(LastStepOf(p));
  ExpectCharacterInColumns73To80(p);
  for (int column = 73; column <= 80; ++column) {
    for (const int r : {1, 2, 4, 5}) {
      EXPECT_EQ(ScreenCell(column, TopRow + r - 1), Black) << column << ", band row " << r;
    }
  }
  int visible = 0;
  for (int column = 74; column <= 80; ++column) visible += ScreenCell(column, TopRow + 2) != Black;
  EXPECT_GT(visible, 0);
}

class WithoutGlyph : public FontScrollerTest, public ::testing::WithParamInterface<char> {};

TEST_P(WithoutGlyph, FeedsEightBlankColumns) {
  const int p = PositionOf(GetParam());
  ASSERT_TRUE(assets::GlyphFor(static_cast<uint8_t>(GetParam())).empty());
  StepUntil(LastStepOf(p - 1));
  for (int n = 0; n < 8; ++n) {
    Step();
    for (int r = 1; r <= 5; ++r) {
      EXPECT_EQ(ScreenCell(80, TopRow + r - 1), Black) << "column " << n + 1 << ", band row " << r;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Characters, WithoutGlyph, ::testing::Values(' ', ':'),
                         [](const auto& info) {
                           return std::string(info.param == ' ' ? "Space" : "Colon");
                         });

TEST_F(FontScrollerTest, StreamWrapsFromLine14Character72ToLine1Character1) {
  // The character of text position 999 is fed by steps 7985 to 7992, that of 1000 next.
  StepUntil(LastStepOf(999 + 9));
  ExpectCharacterInColumns73To80(999 + 9);
  EXPECT_EQ(StreamChar(999 + 9), static_cast<uint8_t>(assets::FontScrollText[13][71]));
  StepUntil(LastStepOf(1000 + 9));
  EXPECT_EQ(StreamChar(1000 + 9), static_cast<uint8_t>(assets::FontScrollText[0][0]));
  ExpectCharacterInColumns73To80(1000 + 9);
  // A whole cycle on, the band shows the same as a cycle before.
  const int n = Steps + 80;  // the band full of the text's second round
  StepUntil(n);
  const Cells first = DelayRecordingHost::Copy(screen::TextScreen());
  for (int cycle = 1; cycle <= 2; ++cycle) {
    StepUntil(n + cycle * StepsPerCycle);
    for (int row = TopRow; row < TopRow + 5; ++row) {
      for (int column = 1; column <= 80; ++column) {
        ASSERT_EQ(ScreenCell(column, row),
                  (Cell{CharIn(first, column, row), AttrIn(first, column, row)}))
            << "cycle " << cycle << ", column " << column << ", row " << row;
      }
    }
  }
}

TEST_F(FontScrollerTest, BandFollowsTheTopRow) {
  const Cells before = DelayRecordingHost::Copy(screen::TextScreen());
  Step(10);
  const Cells after = DelayRecordingHost::Copy(screen::TextScreen());
  for (int row = 1; row <= 25; ++row) {
    const bool inBand = row >= 10 && row <= 14;
    EXPECT_EQ(CharIn(after, 1, row), CharIn(before, inBand ? 2 : 1, row)) << row;
    EXPECT_EQ(CharIn(after, 80, row), inBand ? 0 : CharIn(before, 80, row)) << row;
  }
}

}  // namespace
}  // namespace intro_test
