// The colour scroller: which stream positions each window cell shows, the ramp attributes,
// and what a step leaves behind.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "intro/colour_scroller.h"
#include "intro/frame_counter.h"
#include "intro_fixture.h"
#include "support/rows.h"

namespace intro_test {
namespace {

using test_support::PrintTo;

constexpr int LineLength = 72;
constexpr int Lines = 14;

// A text whose characters tell their positions apart: codes 33 to 255 in turn, so any 223
// consecutive positions differ (a window spans 50).
struct NumberedText {
  std::array<std::string, Lines> Storage;
  assets::ScrollText Text;

  NumberedText() {
    for (int line = 0; line < Lines; ++line) {
      for (int i = 0; i < LineLength; ++i) {
        // Line index 3 with i = 7 is position 223, whose remainder is 0, so code 33 comes round
        // again there. The codes start above the blank and never reach 0.
        Storage[line].push_back(static_cast<char>(33 + (line * LineLength + i) % 223));
      }
      // Assigned only once the line has all its 72 characters.
      Text[line] = Storage[line];
    }
  }
  // Character (1-based) of line (1-based).
  uint8_t At(int line, int character) const {
    // Codes above 127 can be negative as char; the cast brings them back to the unsigned value a
    // screen cell holds.
    return static_cast<uint8_t>(Storage[line - 1][character - 1]);
  }
};

const NumberedText Fixture;

// Window cells First to Last show line Line from character FirstChar on.
struct Span {
  // Both ends are inclusive. A case's spans must follow one another without a gap from cell 1 to
  // cell 50, which the test checks as it goes.
  int First, Last, Line, FirstChar;
};

struct WindowCase {
  const char* Name;
  int32_t Frame;
  std::vector<Span> Spans;
};

class ColourScrollerTest : public IntroTest {
 protected:
  // The scroller's state and the frame counter are reached through free functions, not held by the
  // fixture, so they are put back for each test. The pattern goes on after the base has started
  // the console whose screen it fills.
  void SetUp() override {
    IntroTest::SetUp();
    FillWithPattern();
    intro::ZeroColourScrollerState();
    intro::ResetColourScroller();
    intro::SetColourTextLineCount(Lines);
  }

  // The driver's arguments, with the width free.
  static void Step(uint8_t width = 50) {
    // Column 16 and row 22 place the window, and 8, 4, 12 and 14 are the ramp from the outside in.
    // The tests expect 15 twice, as the centre's attribute and as the wait in milliseconds.
    intro::StepColourScroller(Fixture.Text, 16, 22, 8, 4, 12, 14, 15, width, 15);
  }
};

TEST_F(ColourScrollerTest, ResetStartsAtFrame1) {
  // SetUp has already reset the scroller, so the counter is moved off 1 first; otherwise a reset
  // that did nothing would pass.
  intro::SetFrameCounter(500);
  intro::ResetColourScroller();
  EXPECT_EQ(intro::FrameCounter(), 1);
}

class Window : public ColourScrollerTest, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(Window, ShowsTheStreamFromTheFrameCounterOn) {
  const WindowCase& c = GetParam();
  intro::SetFrameCounter(c.Frame);
  Step();
  int cell = 1;
  for (const Span& span : c.Spans) {
    ASSERT_EQ(span.First, cell);
    for (; cell <= span.Last; ++cell) {
      EXPECT_EQ(CharIn(Host().AtDelays.back(), 15 + cell, 22),
                Fixture.At(span.Line, span.FirstChar + cell - span.First))
          << "window cell " << cell;
    }
  }
  // Reaching 51 proves that the spans covered all 50 cells, so a case with a span too few cannot
  // pass.
  EXPECT_EQ(cell, 51);
  EXPECT_EQ(intro::FrameCounter(), c.Frame + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Window,
    ::testing::Values(WindowCase{"Frame1", 1, {{1, 50, 1, 1}}},
                      WindowCase{"Frame23", 23, {{1, 50, 1, 23}}},
                      WindowCase{"Frame71", 71, {{1, 2, 1, 71}, {3, 50, 2, 1}}},
                      WindowCase{"Frame72", 72, {{1, 1, 1, 72}, {2, 50, 2, 1}}},
                      WindowCase{"Frame810", 810, {{1, 50, 12, 18}}},
                      WindowCase{"Frame937", 937, {{1, 50, 14, 1}}},
                      WindowCase{"Frame1007", 1007, {{1, 2, 14, 71}, {3, 50, 1, 1}}},
                      WindowCase{"Frame1008", 1008, {{1, 1, 14, 72}, {2, 50, 1, 1}}},
                      WindowCase{"Frame1009", 1009, {{1, 50, 1, 1}}}));

TEST_F(ColourScrollerTest, RampTintsBothEndsOfTheWindow) {
  Step();
  const Cells& shown = Host().AtDelays.back();
  for (int column = 16; column <= 65; ++column) {
    // Halving the distance to the nearer edge pairs the cells: columns 16 and 17 give 0, 22 and 23
    // give 3, and 24 gives 4, the first of the centre. The right end mirrors this, with 58 the
    // last ramp column going inwards.
    const int fromEdge = std::min(column - 16, 65 - column) / 2;  // 0 for the outer pair
    const std::array<uint8_t, 4> ramp = {8, 4, 12, 14};
    const uint8_t expected = fromEdge < 4 ? ramp[fromEdge] : 15;
    EXPECT_EQ(AttrIn(shown, column, 22), expected) << "column " << column;
  }
}

TEST_F(ColourScrollerTest, WritesOnlyTheWindowThenWaits15Ms) {
  Cells before = DelayRecordingHost::Copy(screen::TextScreen());
  Step();
  // Fatal, because the rest reads the recorded screen; it also shows that the step waits once, not
  // in parts.
  ASSERT_EQ(Host().AtDelays.size(), 1u);
  EXPECT_EQ(NowMs(), 15);
  const Cells& after = Host().AtDelays.back();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      if (row == 22 && column >= 16 && column <= 65) continue;
      ASSERT_EQ(CharIn(after, column, row), CharIn(before, column, row)) << column << "," << row;
      ASSERT_EQ(AttrIn(after, column, row), AttrIn(before, column, row)) << column << "," << row;
    }
  }
}

TEST_F(ColourScrollerTest, LeavesTheCursorRightOfTheWindowInTheOuterRampColour) {
  // An attribute other than 8, so that the 8 found afterwards must come from the step.
  screen::SetTextAttr(0x70);
  Step();
  EXPECT_EQ(screen::CursorColumn(), 66);
  EXPECT_EQ(screen::CursorRow(), 22);
  EXPECT_EQ(screen::TextAttr(), 8);
}

TEST_F(ColourScrollerTest, Width16IsTwoRampsAndNoCentre) {
  const Cells before = DelayRecordingHost::Copy(screen::TextScreen());
  Step(16);
  const Cells& shown = Host().AtDelays.back();
  // Four colours of two cells each take 8 cells a side, so at width 16 the ramps meet in the
  // middle. The window then ends at column 31, and column 32 must be untouched.
  const std::array<uint8_t, 16> attrs = {8, 8, 4, 4, 12, 12, 14, 14, 14, 14, 12, 12, 4, 4, 8, 8};
  for (int cell = 1; cell <= 16; ++cell) {
    EXPECT_EQ(CharIn(shown, 15 + cell, 22), Fixture.At(1, cell)) << cell;
    EXPECT_EQ(AttrIn(shown, 15 + cell, 22), attrs[cell - 1]) << cell;
  }
  EXPECT_EQ(CharIn(shown, 32, 22), CharIn(before, 32, 22));
  EXPECT_EQ(AttrIn(shown, 32, 22), AttrIn(before, 32, 22));
  EXPECT_EQ(screen::CursorColumn(), 32);
}

TEST_F(ColourScrollerTest, EachStepScrollsOneCharacterLeft) {
  for (int frame = 1; frame <= 80; ++frame) Step();
  ASSERT_EQ(Host().AtDelays.size(), 80u);
  for (size_t k = 1; k < Host().AtDelays.size(); ++k) {
    // Column 65 is left out: its character is new in each frame and had no place in the window
    // before.
    for (int column = 16; column < 65; ++column) {
      ASSERT_EQ(CharIn(Host().AtDelays[k], column, 22),
                CharIn(Host().AtDelays[k - 1], column + 1, 22))
          << "frame " << k + 1 << " column " << column;
    }
  }
  EXPECT_EQ(NowMs(), 80 * 15);
}

}  // namespace
}  // namespace intro_test
