// The cruncher: the art source format, the shortest encoding, padding to a fixed length, the
// failure when an image does not fit, and the round trip of every art source in the program.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "cruncher/art_source.h"
#include "cruncher/crunch.h"
#include "decoded.h"
#include "support/commands.h"
#include "support/files.h"
#include "support/rows.h"

namespace {

using Bytes = std::vector<uint8_t>;
using test_support::PrintTo;

// The closing bar keeps trailing blanks part of a row: "A " becomes "|A |", which is two cells
// wide.
std::string Grid(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += "|" + r + "|\n";
  return s;
}

std::string Source(const std::vector<std::string>& chars, const std::vector<std::string>& fore,
                   const std::vector<std::string>& back, int length = 100) {
  return "image Test " + std::to_string(length) + "\nchars\n" + Grid(chars) + "fore\n" +
         Grid(fore) + "back\n" + Grid(back);
}

// A wrong count is only recorded by the EXPECT. With no image at all, at(0) then throws, which
// ends the calling test as failed.
cruncher::ArtImage ParseOne(const std::string& text) {
  const auto images = cruncher::ParseArt(text, "test.art");
  EXPECT_EQ(images.size(), 1u);
  return images.at(0);
}

// Takes a string rather than a char because glyphs such as "─" are several bytes long in UTF-8.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// One picture in the source format and a hand-written encoding of it, whose size is the length the
// cruncher must reach.
struct EncodingCase {
  const char* Name;
  std::string Text;
  Bytes Expected;
};

// The decoder starts with attribute 0, so a visible character on black needs one foreground code
// first, while blanks with an open foreground need none. A run's count byte is one less than its
// length: {25, 9} draws 10 blanks.
std::vector<EncodingCase> EncodingCases() {
  // Some cases by their numbers: ☺ is code 1, which as a plain byte would set the foreground, so
  // it goes out as a run of one, {26, 0, 1}. Back digit 8 is background 0 with blink, so a single
  // 27 serves both A and B. Two full rows need no 24 between them, since 80 + 80 cells make one
  // run with count byte 159. The 300 blanks of LongRunSplits exceed the 256 a run can hold and
  // become 256 + 44, count bytes 255 and 43.
  return {
      {"BlankRun", Source({"          "}, {".........."}, {"0000000000"}), {25, 9}},
      {"CharactersInTheirColour", Source({"Hi"}, {"FF"}, {"00"}), {15, 'H', 'i'}},
      {"CharacterRun", Source({"xxxxx"}, {"77777"}, {"00000"}), {7, 26, 4, 'x'}},
      {"CodeBelow32NeedsARun", Source({"☺"}, {"7"}, {"0"}), {7, 26, 0, 1}},
      {"Background", Source({"A"}, {"7"}, {"1"}), {7, 17, 'A'}},
      {"Blink", Source({"AB"}, {"77"}, {"88"}), {7, 27, 'A', 'B'}},
      {"UntouchedRowEnds", Source({"A¤", "B¤"}, {"7¤", "7¤"}, {"0¤", "0¤"}), {7, 'A', 24, 'B'}},
      {"UntouchedRows",
       Source({"¤", "¤", "A"}, {"¤", "¤", "7"}, {"¤", "¤", "0"}),
       {24, 24, 7, 'A'}},
      {"FullRowsRunOn",
       Source({Repeat("─", 80), Repeat("─", 80)}, {Repeat("7", 80), Repeat("7", 80)},
              {Repeat("0", 80), Repeat("0", 80)}),
       {7, 26, 159, 196}},
      {"LongRunSplits",
       Source(
           {Repeat(" ", 80), Repeat(" ", 80), Repeat(" ", 80), Repeat(" ", 60) + Repeat("¤", 20)},
           {Repeat(".", 80), Repeat(".", 80), Repeat(".", 80), Repeat(".", 60) + Repeat("¤", 20)},
           {Repeat("0", 80), Repeat("0", 80), Repeat("0", 80), Repeat("0", 60) + Repeat("¤", 20)}),
       {25, 255, 25, 43}},
      {"OpenForegroundTakesANeighbours", Source({"A B"}, {"F.F"}, {"000"}), {15, 'A', ' ', 'B'}},
      {"OpenBackgroundOfAFullBlock", Source({"█A"}, {"77"}, {".1"}), {7, 17, 219, 'A'}},
      {"ColoursChangeOnlyWhereNeeded",
       Source({"ABCD"}, {"7F7F"}, {"0011"}),
       {7, 'A', 15, 'B', 7, 17, 'C', 15, 'D'}},
  };
}

class Encoding : public testing::TestWithParam<EncodingCase> {};

// Expected is one shortest encoding; where there are several, the cruncher may pick another
// of the same length.
TEST_P(Encoding, IsTheShortestAndDecodesToTheArt) {
  const auto image = ParseOne(GetParam().Text);
  // The expected bytes must themselves draw the art, or their size would be no measure for the
  // cruncher's. ASSERT stops the case here if they don't.
  ASSERT_TRUE(cruncher::Shows(image.Art, cruncher::Expand(GetParam().Expected)));
  const Bytes bytes = cruncher::Crunch(image.Art);
  EXPECT_EQ(bytes.size(), GetParam().Expected.size());
  EXPECT_TRUE(cruncher::Shows(image.Art, cruncher::Expand(bytes)));
}

INSTANTIATE_TEST_SUITE_P(Cases, Encoding, testing::ValuesIn(EncodingCases()),
                         [](const testing::TestParamInfo<EncodingCase>& info) {
                           return info.param.Name;
                         });

// Codes 28 to 31 do nothing in the decoder, so they can fill an image up without changing what it
// draws. Here 3 bytes of image and 5 of padding make the fixed length of 8.
TEST(CrunchToLength, PadsWithNoOpCodes) {
  const auto image = ParseOne(Source({"Hi"}, {"FF"}, {"00"}, 8));
  EXPECT_EQ(cruncher::CrunchToLength(image), (Bytes{15, 'H', 'i', 28, 28, 28, 28, 28}));
}

// "Hello" takes one colour code and five characters, 6 bytes. A run for the double l would cost 3
// bytes instead of 2, so there is no shorter form and the image is 2 over its 4.
TEST(CrunchToLength, FailsNamingTheImageAndHowManyBytesOver) {
  const auto image = ParseOne(Source({"Hello"}, {"FFFFF"}, {"00000"}, 4));
  try {
    cruncher::CrunchToLength(image);
    // Reached only if nothing was thrown.
    FAIL() << "an image of 6 bytes fitted into 4";
  } catch (const cruncher::ArtError& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("Test"), std::string::npos) << what;
    EXPECT_NE(what.find("2 over its 4"), std::string::npos) << what;
  }
}

// Standard error is merged into the returned text, so the tests can search it for the cruncher's
// messages. The arguments are the output file first, then the art source.
std::string RunCruncher(const std::string& args, int& status) {
  return test_support::CommandOutput(std::string(KOV_CRUNCHER) + " " + args + " 2>&1", &status);
}

TEST(CruncherProgram, FailsTheBuildWhenAnImageDoesNotFit) {
  // The process id in the name keeps test processes running at the same time out of each other's
  // files.
  const auto dir =
      std::filesystem::temp_directory_path() / ("kov-cruncher-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the cruncher reads it.
  std::ofstream(dir / "big.art") << Source({"Hello"}, {"FFFFF"}, {"00000"}, 5);
  int status = 0;
  const std::string out =
      RunCruncher((dir / "out.cpp").string() + " " + (dir / "big.art").string(), status);
  EXPECT_NE(status, 0);
  EXPECT_NE(out.find("Test does not fit"), std::string::npos) << out;
  EXPECT_NE(out.find("1 over its 5"), std::string::npos) << out;
  // A failed run must leave no output file behind that a build could take for a finished one.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.cpp"));

  // The same picture with one byte more: a length of exactly 6 must be accepted, so the limit
  // itself still fits.
  std::ofstream(dir / "fits.art") << Source({"Hello"}, {"FFFFF"}, {"00000"}, 6);
  RunCruncher((dir / "out.cpp").string() + " " + (dir / "fits.art").string(), status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(std::filesystem::exists(dir / "out.cpp"));
  std::filesystem::remove_all(dir);
}

// Message is a part of the error text to look for, not the whole of it.
struct MalformedCase {
  const char* Name;
  std::string Text;
  std::string Message;
};

std::vector<MalformedCase> MalformedCases() {
  return {
      {"UnknownHeader", "picture Test 10\n", "test.art:1: 'image <name> <length>'"},
      {"BadLength", "image Test ten\n", "test.art:1: 'ten' is not a byte length"},
      {"RowWithoutClosingBar", "image Test 9\nchars\n|AB\n", "test.art:3: a row must end with '|'"},
      {"RowsOfUnequalWidth", "image Test 9\nchars\n|AB|\n|A|\n",
       "test.art:4: rows of one layer must be equally wide"},
      {"LayerOfAnotherShape", "image Test 9\nchars\n|AB|\nfore\n|7|\n",
       "test.art:4: this layer's shape"},
      {"NoGlyph", "image Test 9\nchars\n|€|\nfore 7\nback 0\n",
       "test.art:3: column 1 is no code page 437 glyph"},
      {"WrittenAfterUntouched", Source({"¤A"}, {"¤7"}, {"¤0"}),
       "test.art:3: column 2: only the end of a row"},
      {"UntouchedInOneLayerOnly", Source({"A¤"}, {"77"}, {"0¤"}),
       "column 2 is untouched in one layer but not in all"},
      {"OpenForegroundOnAGlyph", Source({"A"}, {"."}, {"0"}),
       "test.art:5: column 1: a foreground is a hex digit"},
      {"OpenBackgroundOnAGlyph", Source({"A"}, {"7"}, {"."}),
       "test.art:7: column 1: a background is a hex digit"},
      {"MissingLayer", "image Test 9\nchars\n|A|\n", "the file ends where fore should follow"},
      {"TooWide", Source({Repeat("A", 81)}, {Repeat("7", 81)}, {Repeat("0", 81)}),
       "at most 25 rows of 80 cells"},
      {"GlyphNamedByTwoCharacters", "glyph ab 9\n",
       "test.art:1: a glyph is named by one code page 437 character"},
      {"TileOfTheWrongWidth",
       "animation Logo 9 9\nchars\n|@|\nfore\n|@|\nback\n|@|\nsheen @\ntile chars\n|░▒▓|\n",
       "the tile has the picture's rows and one column per frame"},
  };
}

class Malformed : public testing::TestWithParam<MalformedCase> {};

// The parser has to throw ArtError with the expected text; returning normally fails the case at
// FAIL.
TEST_P(Malformed, IsRejectedWithWhereAndWhy) {
  try {
    cruncher::ParseArt(GetParam().Text, "test.art");
    FAIL() << "accepted";
  } catch (const cruncher::ArtError& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().Message), std::string::npos) << e.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Malformed, testing::ValuesIn(MalformedCases()),
                         [](const testing::TestParamInfo<MalformedCase>& info) {
                           return info.param.Name;
                         });

// Cells marked @ take their character and colours from the tile, which repeats across the picture.
// With columns counted from 0, frame n shows tile column (c - n) mod 3 at picture column c: column
// 1 holds B in frame 0, A in frame 1 and C in frame 2. The # cells stay as they are.
TEST(Animation, TheTileMovesOneColumnRightPerFrame) {
  const std::string text =
      "animation Logo 20 20 20\n"
      "chars\n|#@@@@#|\nfore\n|7@@@@7|\nback 0\n"
      "sheen @\ntile chars\n|ABC|\ntile fore\n|123|\ntile back 0\n";
  // The header gives one length per frame, so three lengths make three frames.
  const auto frames = cruncher::ParseArt(text, "test.art");
  ASSERT_EQ(frames.size(), 3u);
  const std::array<std::string, 3> expected = {"#BCAB#", "#ABCA#", "#CABC#"};
  for (int n = 0; n < 3; ++n) {
    EXPECT_EQ(frames[n].Label(), "Logo[" + std::to_string(n) + "]");
    std::string row;
    for (int c = 0; c < 6; ++c) row.push_back(static_cast<char>(frames[n].Art.Rows[0][c].Char));
    EXPECT_EQ(row, expected[n]) << "frame " << n;
    // The tile's colours 1, 2, 3 belong to A, B, C and must move together with them.
    EXPECT_EQ(frames[n].Art.Rows[0][1].Fore, expected[n][1] - 'A' + 1) << "frame " << n;
  }
}

TEST(Encoding, RandomPicturesRoundTrip) {
  // The fixed seed gives the same pictures on every run, so a failing round can be repeated.
  std::mt19937 random(793);
  for (int round = 0; round < 200; ++round) {
    cruncher::Picture p;
    p.Rows.resize(1 + random() % 25);
    for (auto& row : p.Rows) {
      // A third of the rows are full width on purpose, so that runs crossing a row's end occur;
      // the others are 0 to 80 cells wide and leave the rest untouched.
      const int width = random() % 3 == 0 ? 80 : static_cast<int>(random() % 81);
      for (int c = 0; c < width; ++c) {
        cruncher::Cell& cell = row[c];
        cell.Written = true;
        // Few distinct characters and colours, so runs and repeats happen.
        const uint8_t chars[] = {32, 32, 219, 196, 7, 'a', 0, 176};
        // Codes 0 and 7 are below 32 and can only be drawn by a run; 32 is listed twice to make
        // blanks more frequent.
        cell.Char = chars[random() % 8];
        cell.Fore = static_cast<int>(random() % 4) * 5 % 16;
        cell.Back = static_cast<int>(random() % 3);
        cell.Blink = random() % 10 == 0;
        // A blank shows no foreground and a full block no background, so these may be left open
        // for the cruncher to choose. A blinking block is excluded, because its background shows
        // while the block is off.
        if (cell.Char == 32 && random() % 2) cell.Fore = cruncher::AnyColour;
        if (cell.Char == 219 && !cell.Blink && random() % 2) cell.Back = cruncher::AnyColour;
      }
    }
    const Bytes bytes = cruncher::Crunch(p);
    // Checks only that the picture survives; the shortest length is tested by the listed cases.
    ASSERT_TRUE(cruncher::Shows(p, cruncher::Expand(bytes))) << "round " << round;
  }
}

// Uncrunch silently drops cells past its destination, so Expand has to notice them itself. The
// screen holds 80 x 25 = 2000 cells: eight runs of 256 go over it, seven do not.
TEST(Expand, ReportsAnImageThatWritesPastTheScreen) {
  Bytes eightRuns;
  for (int i = 0; i < 8; ++i) eightRuns.insert(eightRuns.end(), {25, 255});  // 2048 blanks
  EXPECT_THROW(cruncher::Expand(eightRuns), cruncher::ArtError);
  eightRuns.resize(14);  // 1792 blanks fit
  EXPECT_NO_THROW(cruncher::Expand(eightRuns));
}

// Every art source, crunched again, gives exactly the bytes built into the program, and
// those decode to the art.
TEST(ArtSources, RoundTripToTheProgramsImages) {
  std::map<std::string, screen::CrunchedImage> screens = {
      {"DeviceMenuScreen", assets::DeviceMenuScreen},
      {"FileMenuScreen", assets::FileMenuScreen},
      {"ViewerFrame", assets::ViewerFrame},
  };
  int images = 0;
  for (const auto& entry : std::filesystem::directory_iterator(KOV_ART_DIR)) {
    if (entry.path().extension() != ".art") continue;
    const std::string text = test_support::FileText(entry.path());
    for (const auto& image : cruncher::ParseArt(text, entry.path().string())) {
      SCOPED_TRACE(image.Label());
      screen::CrunchedImage embedded;
      switch (image.Kind) {
        case cruncher::ImageKind::Screen:
          ASSERT_TRUE(screens.count(image.Name));
          // The ASSERT above has to come first, as operator[] would add an empty image for an
          // unknown name.
          embedded = screens[image.Name];
          break;
        case cruncher::ImageKind::AnimationFrame:
          ASSERT_EQ(image.Name, "LogoAnimation");
          embedded = assets::LogoAnimation.at(static_cast<size_t>(image.Index));
          break;
        case cruncher::ImageKind::Glyph:
          // For a glyph the index is its character code.
          embedded = assets::GlyphFor(static_cast<uint8_t>(image.Index));
          break;
      }
      // Compares every byte, padding included, so a change in the cruncher's choice between
      // equally short encodings fails here too.
      EXPECT_EQ(cruncher::CrunchToLength(image), Bytes(embedded.begin(), embedded.end()));
      EXPECT_TRUE(cruncher::Shows(image.Art, testing_art::Decode(embedded)));
      ++images;
    }
  }
  // Guards against a missing art file, or an empty directory, with which the loop would pass
  // without checking anything: 3 screens, 8 logo frames and 46 glyphs.
  EXPECT_EQ(images, 3 + 8 + 46);
}

}  // namespace
