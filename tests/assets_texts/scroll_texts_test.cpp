/*
 * Checks the two embedded scroll texts as plain data, without running a scroller. One
 * parameterised suite holds both to the same line width and character range. The other tests look
 * at one text each, mostly after joining its lines into a single stream, so that positions and
 * phrases can be checked across line ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "assets/assets.h"

namespace {

constexpr size_t LineLength = 72;
constexpr size_t StreamLength = assets::ScrollTextLines * LineLength;  // 1008

// The characters the big font has a glyph for.
constexpr std::string_view GlyphCharacters = "!#'(),-.0278<>?KOV[]abcdefghijklmnopqrstuvwxyz";

// Joins the lines without a separator, so index i of the stream is character i % 72 of line i /
// 72, both from 0, as long as every line is full.
std::string Stream(const assets::ScrollText& text) {
  std::string stream;
  for (std::string_view line : text) stream += line;
  return stream;
}

struct NamedText {
  const char* name;
  const assets::ScrollText* text;
};

// GoogleTest finds this overload through the argument's type and prints the name instead of the
// raw bytes of the struct.
void PrintTo(const NamedText& text, std::ostream* out) {
  *out << text.name;
}

class ScrollTextShape : public testing::TestWithParam<NamedText> {};

TEST_P(ScrollTextShape, FourteenLinesOfSeventyTwoPrintableCharacters) {
  const assets::ScrollText& text = *GetParam().text;
  for (size_t i = 0; i < text.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    EXPECT_EQ(text[i].size(), LineLength);
    for (char c : text[i]) {
      // Where char is signed, codes above 127 are negative and fail the lower bound.
      EXPECT_TRUE(c >= 32 && c <= 126) << "code " << static_cast<int>(c);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothTexts, ScrollTextShape,
                         testing::Values(NamedText{"Colour", &assets::ColourScrollText},
                                         NamedText{"Font", &assets::FontScrollText}),
                         [](const testing::TestParamInfo<NamedText>& info) {
                           return std::string(info.param.name);
                         });

TEST(ColourScrollText, ProseEndsAtStreamPosition808) {
  std::string stream = Stream(assets::ColourScrollText);
  // Fatal on a mismatch, because the positions below rest on full lines: 11 * 72 + 16 = 808.
  ASSERT_EQ(stream.size(), StreamLength);
  // Positions count from 1: 808 is line 12, character 16.
  EXPECT_EQ(stream.find_last_not_of(' ') + 1, 808u);
  EXPECT_NE(assets::ColourScrollText[11][15], ' ');
  EXPECT_EQ(assets::ColourScrollText[11].substr(16), std::string(LineLength - 16, ' '));
  EXPECT_EQ(assets::ColourScrollText[12], std::string(LineLength, ' '));
  EXPECT_EQ(assets::ColourScrollText[13], std::string(LineLength, ' '));
}

TEST(ColourScrollText, NamesWhatThePresenterShows) {
  std::string stream = Stream(assets::ColourScrollText);
  // Searching the stream also finds a phrase that is split over two lines.
  for (std::string_view phrase :
       {"Welcome", "member list", "site list", "news files", "scroller"}) {
    EXPECT_NE(stream.find(phrase), std::string::npos) << phrase;
  }
}

TEST(FontScrollText, UsesOnlyGlyphsSpacesAndOneColon) {
  std::string stream = Stream(assets::FontScrollText);
  for (size_t i = 0; i < stream.size(); ++i) {
    char c = stream[i];
    bool allowed = c == ' ' || c == ':' || GlyphCharacters.find(c) != std::string_view::npos;
    EXPECT_TRUE(allowed) << "'" << c << "' at stream position " << i + 1;
  }
  // The colon is missing from the glyph list, so it is let through above and its number is pinned
  // here.
  EXPECT_EQ(std::count(stream.begin(), stream.end(), ':'), 1);
}

TEST(FontScrollText, LowerCaseExceptTheGroupsName) {
  std::string stream = Stream(assets::FontScrollText);
  size_t names = 0;
  for (size_t i = 0; i < stream.size(); ++i) {
    if (stream.compare(i, 3, "KOV") == 0) {
      ++names;
      // Together with the loop's own increment this steps over all three letters. Near the end
      // compare takes only the characters left, so it stays in range.
      i += 2;
    } else {
      EXPECT_FALSE(stream[i] >= 'A' && stream[i] <= 'Z')
          << "'" << stream[i] << "' at stream position " << i + 1;
    }
  }
  EXPECT_GT(names, 0u);
}

TEST(FontScrollText, OpensWithElevenSpacesAndEndsInSpaces) {
  std::string_view first = assets::FontScrollText.front();
  // Index 11 is the first character that is not a blank, so indexes 0 to 10 are the eleven spaces.
  EXPECT_EQ(first.find_first_not_of(' '), 11u);
  EXPECT_EQ(assets::FontScrollText.back().back(), ' ');
}

}  // namespace
