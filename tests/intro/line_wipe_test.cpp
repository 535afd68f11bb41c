// The line wipe: the line's growth on the row above the band, its copy below, and its 45
// waits.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "intro/line_wipe.h"
#include "intro_fixture.h"

namespace intro_test {
namespace {

constexpr uint8_t Line = 196;

struct WipeCase {
  int TopRow;
  int Step;  // 1 to 45
};

// googletest finds this through the namespace of WipeCase and uses it to name the case in a
// failure, in place of a dump of its bytes.
void PrintTo(const WipeCase& c, std::ostream* os) {
  *os << "top row " << c.TopRow << ", step " << c.Step;
}

// Each case runs the whole wipe and then looks at one of the recorded screens.
class LineWipeAfterStep : public IntroTest, public ::testing::WithParamInterface<WipeCase> {};

TEST_P(LineWipeAfterStep, CoversBothEndsAndCopiesTheRowBelowTheBand) {
  const WipeCase& c = GetParam();
  FillWithPattern();
  const Cells before = DelayRecordingHost::Copy(screen::TextScreen());
  // Differs from the expected 8, so the line's attribute must be set by the wipe itself.
  screen::SetTextAttr(0x4E);
  intro::RunLineWipe(static_cast<int16_t>(c.TopRow));
  ASSERT_EQ(Host().AtDelays.size(), 45u);
  const Cells& shown = Host().AtDelays[c.Step - 1];
  // The band is the five rows from TopRow on. For top row 3 it fills rows 3 to 7, with the line in
  // row 2 and the copy in row 8.
  const int lineRow = c.TopRow - 1;
  const int copyRow = c.TopRow + 5;
  // The line grows by one column from each side: step 20 covers columns 1 to 20 and 61 to 80. At
  // step 40 the halves meet, and the last five steps add nothing.
  const int covered = std::min(c.Step, 40);
  for (int column = 1; column <= 80; ++column) {
    const bool onLine = column <= covered || column >= 81 - covered;
    if (onLine) {
      EXPECT_EQ(CharIn(shown, column, lineRow), Line) << column;
      EXPECT_EQ(AttrIn(shown, column, lineRow), 8) << column;
    } else {
      EXPECT_EQ(CharIn(shown, column, lineRow), CharIn(before, column, lineRow)) << column;
      EXPECT_EQ(AttrIn(shown, column, lineRow), AttrIn(before, column, lineRow)) << column;
    }
    // Compared with the line's row as shown, not with the old screen: even at step 1 the copy
    // takes the whole row, columns not yet covered included.
    EXPECT_EQ(CharIn(shown, column, copyRow), CharIn(shown, column, lineRow)) << column;
    EXPECT_EQ(AttrIn(shown, column, copyRow), AttrIn(shown, column, lineRow)) << column;
  }
  for (int row = 1; row <= 25; ++row) {
    if (row == lineRow || row == copyRow) continue;
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(CharIn(shown, column, row), CharIn(before, column, row)) << column << "," << row;
      ASSERT_EQ(AttrIn(shown, column, row), AttrIn(before, column, row)) << column << "," << row;
    }
  }
}

// Steps 39 to 41 surround the meeting of the halves. Top row 2 puts the line in the screen's first
// row, and 20 puts the copy in row 25, the last.
INSTANTIATE_TEST_SUITE_P(Steps, LineWipeAfterStep,
                         ::testing::Values(WipeCase{3, 1}, WipeCase{3, 2}, WipeCase{3, 20},
                                           WipeCase{3, 39}, WipeCase{3, 40}, WipeCase{3, 41},
                                           WipeCase{3, 45}, WipeCase{2, 1}, WipeCase{2, 45},
                                           WipeCase{20, 1}, WipeCase{20, 45}));

TEST_F(IntroTest, LineWipeChangesNothingAfterStep40) {
  FillWithPattern();
  intro::RunLineWipe(3);
  for (int step = 41; step <= 45; ++step) {
    // Index 39 is the screen of step 40, since the recording counts from 0.
    EXPECT_EQ(Host().AtDelays[step - 1], Host().AtDelays[39]) << step;
  }
  EXPECT_EQ(DelayRecordingHost::Copy(screen::TextScreen()), Host().AtDelays[39]);
}

TEST_F(IntroTest, LineWipeWaits45Times15MsAndLeavesTextAttr8) {
  screen::SetTextAttr(0x70);
  intro::RunLineWipe(3);
  EXPECT_EQ(NowMs(), 45 * 15);
  EXPECT_EQ(screen::TextAttr(), 8);
}

TEST_F(IntroTest, KeyDuringTheLineWipeDoesNotShortenIt) {
  // This replaces the host made in SetUp. The key comes at 100 ms, within the seventh wait (90 to
  // 105 ms), and must still be there for the caller afterwards.
  Start({{100, host::CharKey(' ')}});
  intro::RunLineWipe(3);
  EXPECT_EQ(Host().AtDelays.size(), 45u);
  EXPECT_EQ(NowMs(), 45 * 15);
  EXPECT_TRUE(screen::KeyWaiting());
}

}  // namespace
}  // namespace intro_test
