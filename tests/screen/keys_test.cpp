// The PC keyboard service's codes, pinned once to the numbers the machine gives them: every
// other test reads them by name.

#include "pc/keys.h"
#include "support/rows.h"

#include <gtest/gtest.h>

#include <string>

namespace screen_test {
namespace {

using test_support::PrintTo;

namespace keys = screen::keys;

// Checks the keyboard codes of screen::keys against literal numbers. Each row carries a name, the
// value under test and the number expected, and one parameterised body compares the two. The
// function-key table has its own test, which checks it by position and, for its last two entries,
// against constants that the rows pin.
struct CodeCase {
  const char* Name;
  int Code;
  int Pc;
};

class PcCode : public ::testing::TestWithParam<CodeCase> {};

TEST_P(PcCode, IsThePcsNumber) {
  EXPECT_EQ(GetParam().Code, GetParam().Pc);
}

// The CtrlOf rows expect the low five bits of the ASCII code: 'a' is 97 and gives 1, '[' is 91 and
// gives 27. Numbers may repeat, as 3 does, but names may not, since they become the test names.
INSTANTIATE_TEST_SUITE_P(
    Keys, PcCode,
    ::testing::Values(
        CodeCase{"BreakChar", keys::BreakChar, 3}, CodeCase{"Bell", keys::Bell, 7},
        CodeCase{"Backspace", keys::Backspace, 8}, CodeCase{"Tab", keys::Tab, 9},
        CodeCase{"LineFeed", keys::LineFeed, 10}, CodeCase{"Enter", keys::Enter, 13},
        CodeCase{"Esc", keys::Esc, 27}, CodeCase{"CtrlA", keys::CtrlOf('a'), 1},
        CodeCase{"CtrlC", keys::CtrlOf('c'), 3}, CodeCase{"CtrlZ", keys::CtrlOf('z'), 26},
        CodeCase{"CtrlOpenBracket", keys::CtrlOf('['), 27},
        CodeCase{"CtrlUnderscore", keys::CtrlOf('_'), 31}, CodeCase{"CtrlTwo", keys::CtrlTwo, 3},
        CodeCase{"ShiftTab", keys::ShiftTab, 15}, CodeCase{"Home", keys::Home, 71},
        CodeCase{"Up", keys::Up, 72}, CodeCase{"PgUp", keys::PgUp, 73},
        CodeCase{"Left", keys::Left, 75}, CodeCase{"KeypadCentre", keys::KeypadCentre, 76},
        CodeCase{"Right", keys::Right, 77}, CodeCase{"End", keys::End, 79},
        CodeCase{"Down", keys::Down, 80}, CodeCase{"PgDn", keys::PgDn, 81},
        CodeCase{"Insert", keys::Insert, 82}, CodeCase{"Delete", keys::Delete, 83},
        CodeCase{"F11", keys::F11, 133}, CodeCase{"F12", keys::F12, 134}),
    [](const auto& info) { return std::string(info.param.Name); });

// F1-F10 are 59-68 in a row; F11 and F12 came later.
TEST(FunctionKeys, AreInOrder) {
  // The table counts from 0, so F1 is at index 0 with 59 and F10 at index 9 with 68.
  for (int n = 1; n <= 10; ++n) EXPECT_EQ(keys::FunctionKeys[n - 1], 58 + n) << "F" << n;
  EXPECT_EQ(keys::FunctionKeys[10], keys::F11);
  EXPECT_EQ(keys::FunctionKeys[11], keys::F12);
  EXPECT_EQ(keys::F1, 59);
  EXPECT_EQ(keys::F10, 68);
}

}  // namespace
}  // namespace screen_test
