// The font scroller's glyph table: which characters have an image, each image's length, and
// the rows and columns in which it draws visible cells.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <string>

#include "assets/assets.h"
#include "decoded.h"

namespace {

using testing_art::At;
using testing_art::Decode;

// Length is the image's size in bytes. The rows and columns are counted from 1, both ends
// included, and bound the visible cells only; an image may also write black cells outside them.
struct GlyphCase {
  char Char;
  size_t Length;
  int FirstRow, LastRow, FirstColumn, LastColumn;
};

// The array size has to match the number of entries: with too few, the rest would be zero-filled
// and tested as glyphs of code 0. For example, '-' is visible in row 3 alone, from column 1 to 7.
constexpr std::array<GlyphCase, 46> Glyphs = {{
    {'!', 38, 1, 5, 3, 5}, {'#', 65, 1, 5, 1, 7}, {'\'', 25, 1, 3, 3, 5}, {'(', 43, 1, 5, 5, 7},
    {')', 38, 1, 5, 1, 3}, {',', 25, 3, 5, 3, 5}, {'-', 20, 3, 3, 1, 7},  {'.', 24, 4, 5, 3, 5},
    {'0', 65, 1, 5, 1, 7}, {'2', 50, 1, 5, 1, 7}, {'7', 46, 1, 5, 1, 7},  {'8', 62, 1, 5, 1, 7},
    {'<', 43, 1, 5, 3, 7}, {'>', 36, 1, 5, 1, 5}, {'?', 43, 1, 5, 1, 7},  {'K', 66, 1, 5, 1, 8},
    {'O', 67, 1, 5, 1, 8}, {'V', 62, 1, 5, 1, 7}, {'[', 42, 1, 5, 4, 7},  {']', 39, 1, 5, 1, 4},
    {'a', 57, 1, 5, 1, 7}, {'b', 59, 1, 5, 1, 7}, {'c', 54, 1, 5, 1, 7},  {'d', 68, 1, 5, 1, 7},
    {'e', 42, 1, 5, 1, 7}, {'f', 35, 1, 5, 1, 7}, {'g', 59, 1, 5, 1, 7},  {'h', 60, 1, 5, 1, 7},
    {'i', 42, 1, 5, 3, 5}, {'j', 47, 1, 5, 1, 7}, {'k', 62, 1, 5, 1, 8},  {'l', 26, 1, 5, 1, 7},
    {'m', 67, 1, 5, 1, 7}, {'n', 63, 1, 5, 1, 7}, {'o', 63, 1, 5, 1, 7},  {'p', 44, 1, 5, 1, 7},
    {'q', 66, 1, 5, 1, 7}, {'r', 60, 1, 5, 1, 7}, {'s', 62, 1, 5, 1, 7},  {'t', 40, 1, 5, 1, 7},
    {'u', 61, 1, 5, 1, 7}, {'v', 57, 1, 5, 1, 7}, {'w', 63, 1, 5, 1, 7},  {'x', 49, 1, 5, 1, 7},
    {'y', 47, 1, 5, 1, 7}, {'z', 43, 1, 5, 1, 7},
}};

// The capitals that have an image. They are drawn with more characters and colours than the other
// glyphs.
bool IsCapital(char ch) {
  return ch == 'K' || ch == 'O' || ch == 'V';
}

// A cell the band shows as something other than black.
bool Visible(const cruncher::Cell& c) {
  // Codes 0, 32 and 255 have empty shapes in code page 437, so their foreground never shows.
  const bool blankGlyph = c.Char == 0 || c.Char == 32 || c.Char == 255;
  // A blank on background 5 is visible, while a full block with foreground 0 on background 0 is
  // not.
  return c.Written && (c.Back != 0 || (!blankGlyph && c.Fore != 0));
}

// GoogleTest finds this by its name and prints the character in failure messages instead of the
// struct's raw bytes.
void PrintTo(const GlyphCase& g, std::ostream* os) {
  *os << "'" << g.Char << "'";
}

class GlyphTable : public testing::TestWithParam<GlyphCase> {};

TEST_P(GlyphTable, HasItsLengthAndDrawsInItsRowsAndColumns) {
  const GlyphCase g = GetParam();
  const screen::CrunchedImage image = assets::GlyphFor(static_cast<uint8_t>(g.Char));
  EXPECT_EQ(image.size(), g.Length);
  const auto p = Decode(image);
  // The bounds start inverted, so an image with no visible cell keeps 99 and 0 and fails the
  // comparisons below.
  int firstRow = 99, lastRow = 0, firstColumn = 99, lastColumn = 0;
  // Goes over the whole screen, not just the glyph's 5 rows and 8 columns, to catch cells written
  // outside them.
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const cruncher::Cell& cell = At(p, c, r);
      if (cell.Written) {
        EXPECT_LE(r, 5) << "column " << c;
        EXPECT_LE(c, 8) << "row " << r;
      }
      if (!Visible(cell)) continue;
      firstRow = std::min(firstRow, r);
      lastRow = std::max(lastRow, r);
      firstColumn = std::min(firstColumn, c);
      lastColumn = std::max(lastColumn, c);
    }
  }
  EXPECT_EQ(firstRow, g.FirstRow);
  EXPECT_EQ(lastRow, g.LastRow);
  EXPECT_EQ(firstColumn, g.FirstColumn);
  EXPECT_EQ(lastColumn, g.LastColumn);
}

TEST_P(GlyphTable, IsDrawnInItsCharactersAndColours) {
  const GlyphCase g = GetParam();
  const auto p = Decode(assets::GlyphFor(static_cast<uint8_t>(g.Char)));
  std::set<int> chars = {32, 176, 177, 178, 219, 220, 221, 222, 223};
  if (IsCapital(g.Char)) chars.insert(196);
  if (g.Char == 'V') chars.insert({249, 250, 254});
  const std::set<int> fores =
      IsCapital(g.Char) ? std::set<int>{5, 7, 8, 13, 15} : std::set<int>{5, 8, 13, 15};
  const std::set<int> backs = IsCapital(g.Char) ? std::set<int>{0, 7} : std::set<int>{0, 5};
  for (int r = 1; r <= 5; ++r) {
    for (int c = 1; c <= 8; ++c) {
      const cruncher::Cell& cell = At(p, c, r);
      // Characters and blink are checked on all written cells, colours only on visible ones, and
      // the foreground not on blanks, where it can't be seen.
      if (!cell.Written) continue;
      EXPECT_TRUE(chars.count(cell.Char))
          << "column " << c << " row " << r << " holds " << int(cell.Char);
      EXPECT_FALSE(cell.Blink) << "column " << c << " row " << r;
      if (!Visible(cell)) continue;
      EXPECT_TRUE(backs.count(cell.Back)) << "column " << c << " row " << r;
      if (cell.Char != 32) {
        EXPECT_TRUE(fores.count(cell.Fore)) << "column " << c << " row " << r;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(EveryGlyph, GlyphTable, testing::ValuesIn(Glyphs),
                         [](const testing::TestParamInfo<GlyphCase>& info) {
                           // Test names may hold only letters, digits and underscores, so '!' is
                           // named by its code, as Code33.
                           return "Code" + std::to_string(static_cast<int>(info.param.Char));
                         });

TEST(GlyphTableCoverage, OnlyTheListedCharactersHaveAnImage) {
  // An int counter, since a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int ch = 0; ch < 256; ++ch) {
    const bool listed = std::any_of(Glyphs.begin(), Glyphs.end(), [&](const GlyphCase& g) {
      return static_cast<uint8_t>(g.Char) == ch;
    });
    EXPECT_EQ(!assets::GlyphFor(static_cast<uint8_t>(ch)).empty(), listed) << "code " << ch;
  }
}

// K, O and V: a line of code 196 crosses their second row in magenta, light magenta and dark
// grey; V ends it with the white dot and square characters.
TEST(GlyphTableCapitals, AreCrossedInTheirSecondRow) {
  // The widths used here agree with the last columns in the table above: 7 for V, 8 for K and O.
  for (const char ch : {'K', 'O', 'V'}) {
    const auto p = Decode(assets::GlyphFor(static_cast<uint8_t>(ch)));
    const int width = ch == 'V' ? 7 : 8;
    for (int c = 1; c <= width; ++c) {
      const cruncher::Cell& cell = At(p, c, 2);
      ASSERT_TRUE(cell.Written) << ch << " column " << c;
      // Columns 5, 6 and 7 of V hold 250, 249 and 254 in place of the line.
      if (ch == 'V' && c >= 5) {
        constexpr std::array<int, 3> ends = {250, 249, 254};
        EXPECT_EQ(cell.Char, ends[c - 5]) << "column " << c;
        EXPECT_EQ(cell.Fore, 15) << "column " << c;
      } else {
        EXPECT_EQ(cell.Char, 196) << ch << " column " << c;
        EXPECT_TRUE(cell.Fore == 5 || cell.Fore == 13 || cell.Fore == 8) << ch << " column " << c;
      }
    }
    // Counts the cells on background 7. More than 8 are required, so the grey must cover more than
    // a single row of the letter.
    int greyBacks = 0;
    for (int r = 1; r <= 5; ++r) {
      for (int c = 1; c <= width; ++c) greyBacks += At(p, c, r).Written && At(p, c, r).Back == 7;
    }
    EXPECT_GT(greyBacks, 8) << ch;
  }
}

}  // namespace
