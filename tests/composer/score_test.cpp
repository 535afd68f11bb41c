#include "score.h"

#include <gtest/gtest.h>

#include <string>

namespace composer {
namespace {

constexpr const char* Minimal = R"(title "test"
sample 1 "beep" square cycle=32
pattern one
00  C-2 01 ... |            |            |
order one
)";

// A period of 0 stands for a name that is not a note. The range runs from C-1 to B-3, the letter
// must be a capital from A to G, and the middle character must be there, so "C2" gives 0. An
// octave up halves the period: C-1 is 856 and C-2 is 428.
TEST(NotePeriod, ProTrackerPeriodsForFinetuneZero) {
  struct Case {
    const char* note;
    int period;
  };
  for (Case c : {Case{"C-1", 856}, Case{"C#1", 808}, Case{"B-1", 453}, Case{"C-2", 428},
                 Case{"A-2", 254}, Case{"F#3", 151}, Case{"B-3", 113}, Case{"H-2", 0},
                 Case{"C-4", 0}, Case{"C-0", 0}, Case{"c-2", 0}, Case{"C2", 0}, Case{"---", 0}}) {
    EXPECT_EQ(NotePeriod(c.note), c.period) << c.note;
  }
}

// Sample 3 comes before sample 1 and pattern b before a, so the checks can tell the order in the
// text from the order of numbers or names.
TEST(ParseScore, ReadsTitleSamplesRowsAndOrder) {
  Score score = ParseScore(R"(# comment
title "kov test"
sample 3 "bass" saw cycle=128 head=2 headlevel=1.5
    cutoff=7 volume=60
sample 1 "kick" drum length=3000 tone=1 pitch=200 drop=50 sweep=0.03 natural=C-3 finetune=-2
pattern b
00  C-2 01 F06 | --- .. ...  |            | A#3 03 A04
63             |             | D-1 .. 4A2 |
pattern a
10  --- .. C20 |             |            |
order b a
order b
)");
  EXPECT_EQ(score.title, "kov test");
  ASSERT_EQ(score.samples.size(), 2u);
  // Samples stay in the order of the text, so index 0 holds number 3; the slot must be read from
  // number, not from the index.
  EXPECT_EQ(score.samples[0].number, 3);
  EXPECT_EQ(score.samples[0].wave, Wave::Saw);
  EXPECT_EQ(score.samples[0].cycle, 128);
  EXPECT_EQ(score.samples[0].cutoff, 7);  // from the indented line
  EXPECT_EQ(score.samples[0].volume, 60);
  EXPECT_EQ(score.samples[1].name, "kick");
  // The note given as natural=C-3 is stored as its period, half of the 428 of C-2.
  EXPECT_EQ(score.samples[1].naturalPeriod, 214);
  EXPECT_EQ(score.samples[1].finetune, -2);

  ASSERT_EQ(score.patterns.size(), 2u);
  const Pattern& b = score.patterns[0];
  EXPECT_EQ(b.name, "b");
  EXPECT_EQ(b.rows[0][0].period, 428);
  EXPECT_EQ(b.rows[0][0].sample, 1);
  EXPECT_EQ(b.rows[0][0].effect, 0xF);
  EXPECT_EQ(b.rows[0][0].param, 0x06);
  EXPECT_EQ(b.rows[0][3].period, 120);
  EXPECT_EQ(b.rows[0][3].sample, 3);
  EXPECT_EQ(b.rows[0][3].effect, 0xA);
  EXPECT_EQ(b.rows[0][3].param, 0x04);
  EXPECT_EQ(b.rows[63][2].period, 762);
  // Two dots in the sample column give 0, which is free to mean no sample because numbers start at
  // 1.
  EXPECT_EQ(b.rows[63][2].sample, 0);
  EXPECT_EQ(b.rows[63][2].effect, 4);
  EXPECT_EQ(b.rows[63][2].param, 0xA2);
  EXPECT_EQ(b.rows[1][0].period, 0);  // a row left out stays empty
  EXPECT_EQ(score.patterns[1].rows[10][0].effect, 0xC);

  // Order lines add up: "b a" and then "b" give three positions. Entries are indexes into the
  // patterns as defined, so b is 0 and a is 1.
  EXPECT_EQ(score.order, (std::vector<int>{0, 1, 0}));
}

TEST(ParseScore, MinimalScoreParses) {
  EXPECT_NO_THROW(ParseScore(Minimal));
}

struct Mistake {
  const char* what;
  std::string score;
  // The line the error must name, counted from 1 in the score text.
  int line;
  // Only a part of the message, so its other wording can change without breaking the test.
  const char* message;
};

void PrintTo(const Mistake& mistake, std::ostream* out) {
  *out << mistake.what;
}

class ScoreMistakes : public testing::TestWithParam<Mistake> {};

TEST_P(ScoreMistakes, ReportTheLineAndWhatIsWrong) {
  const Mistake& mistake = GetParam();
  try {
    ParseScore(mistake.score);
    // Reached only when nothing was thrown. An exception of another type passes the handler below
    // and fails the test as well.
    FAIL() << "no error for: " << mistake.what;
  } catch (const ScoreError& error) {
    EXPECT_EQ(error.Line(), mistake.line);
    EXPECT_NE(error.Message().find(mistake.message), std::string::npos) << error.Message();
    // what() must carry the line number in front of the message, while Message() is checked for
    // the text.
    EXPECT_NE(std::string(error.what()).find("line " + std::to_string(mistake.line) + ": "),
              std::string::npos);
  }
}

// Ends inside pattern one, so a case can go on with rows at once. A case that needs an error
// before any pattern leaves it out.
const std::string Head = "sample 1 \"beep\" square cycle=32\npattern one\n";  // lines 1-2

INSTANTIATE_TEST_SUITE_P(
    Table, ScoreMistakes,
    testing::Values(
        Mistake{"bad note", Head + "00  X-2 01 ... | | |\norder one\n", 3, "unknown note 'X-2'"},
        Mistake{"octave 4", Head + "00  | | | C-4 01 ...\norder one\n", 3,
                "channel 4: unknown note 'C-4'"},
        Mistake{"sample 0", Head + "00  C-2 00 ... | | |\norder one\n", 3, "sample must be 01"},
        Mistake{"undefined sample", Head + "00  C-2 05 ... | | |\norder one\n", 3,
                "sample 5 is not defined"},
        Mistake{"bad effect", Head + "00  C-2 01 AXZ | | |\norder one\n", 3,
                "effect must be three hex digits"},
        Mistake{"two tokens", Head + "00  C-2 01 | | |\norder one\n", 3, "expected NOTE SAMPLE"},
        Mistake{"three channels", Head + "00  C-2 01 ... | |\norder one\n", 3, "4 channels"},
        Mistake{"row 64", Head + "64  | | |\norder one\n", 3, "row number must be 00 to 63"},
        Mistake{"rows backwards", Head + "05  | | |\n04  | | |\norder one\n", 4, "rows must go up"},
        Mistake{"row before pattern", "10  | | |\n", 1, "row outside a pattern"},
        Mistake{"unknown keyword", "tempo 125\n", 1, "unknown keyword 'tempo'"},
        Mistake{"long title", "title \"twenty-one characters\"\n", 1, "longer than 20"},
        Mistake{"unknown wave", "sample 1 \"x\" organ\n", 1, "unknown wave 'organ'"},
        Mistake{"slot 32", "sample 32 \"x\" saw\n", 1, "sample number must be 1 to 31"},
        Mistake{"unknown parameter", "sample 1 \"x\" saw colour=red\n", 1,
                "unknown sample parameter 'colour'"},
        Mistake{"drum parameter on a wave", "sample 1 \"x\" saw pitch=100\n", 1, "does not apply"},
        Mistake{"volume 65", "sample 1 \"x\" saw volume=65\n", 1, "'volume' is out of range"},
        Mistake{"fractional cycle", "sample 1 \"x\" saw cycle=32.5\n", 1, "a whole number"},
        Mistake{"odd cycle", "sample 1 \"x\" saw cycle=33\n", 1, "cycle must be even"},
        Mistake{"too long", "sample 1 \"x\" saw cycle=4096 loop=40\n", 1, "longer than 131070"},
        Mistake{"bad continuation", "sample 1 \"x\" saw\n    width=wide\n", 2,
                "'width' needs a number"},
        Mistake{"drum without length", "sample 1 \"x\" drum tone=1\n", 1, "needs a length"},
        Mistake{"twice", "sample 1 \"x\" saw\nsample 1 \"y\" saw\n", 2, "defined twice"},
        Mistake{"no order", Head + "00  | | |\n", 3, "no order list"},
        Mistake{"unknown pattern", Head + "00  | | |\norder one two\n", 4, "unknown pattern 'two'"},
        Mistake{"unplayed pattern", Head + "pattern two\norder one\n", 3,
                "pattern 'two' is never played"},
        Mistake{"unclosed quote", "title \"open\n", 1, "unclosed quote"}),
    [](const testing::TestParamInfo<Mistake>& info) {
      std::string name = info.param.what;
      for (char& c : name) {
        // Test names may hold only letters, digits and underscores, so "sample 0" becomes
        // "sample_0". The cast is needed because isalnum is undefined for negative char values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

// Checks both sides of the limit: 129 entries throw and 128 are kept. Pattern one has no rows
// here, which the parser accepts.
TEST(ParseScore, OrderListHoldsAtMost128Positions) {
  std::string score = Head + "order";
  for (int i = 0; i < 129; ++i) score += " one";
  EXPECT_THROW(ParseScore(score), ScoreError);
  score = Head + "order";
  for (int i = 0; i < 128; ++i) score += " one";
  EXPECT_EQ(ParseScore(score).order.size(), 128u);
}

}  // namespace
}  // namespace composer
