// The run-length image decoder: each code on its own, the documented vectors, and images
// that do not fit their length or their destination.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pc/text_mode.h"
#include "screen/uncrunch.h"
#include "support/rows.h"

namespace {

using test_support::PrintTo;

// What an untouched byte of the destination holds.
constexpr uint8_t Untouched = 0xEE;

// count cells of (Char, Attr) from a cell on; a run goes on linearly past column 80.
struct Run {
  // Column and Row count from 1. A run of 4 from column 79 of row 1 fills columns 79 and 80, then
  // columns 1 and 2 of row 2.
  int Column, Row, Count;
  uint8_t Char, Attr;
};

// Cells lists all that the image may write; a byte it does not cover must stay Untouched, so an
// empty list means that nothing is drawn.
struct DecodeCase {
  const char* Name;
  std::vector<uint8_t> Image;
  int Column, Row;  // where decoding starts
  std::vector<Run> Cells;
};

using Grid = std::array<uint8_t, screen::ScreenBytes>;

// Builds the whole expected screen, so that stray writes are caught as well as missing ones. The
// runs must lie within the screen, as the index is not checked, and a later run overwrites an
// earlier one.
Grid Expected(const DecodeCase& c) {
  Grid grid;
  grid.fill(Untouched);
  for (const Run& run : c.Cells) {
    for (int i = 0; i < run.Count; ++i) {
      // A cell is two bytes, the character first and then its attribute, hence the step of 2.
      const int offset = screen::CellOffset(run.Column, run.Row) + 2 * i;
      grid[offset] = run.Char;
      grid[offset + 1] = run.Attr;
    }
  }
  return grid;
}

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, WritesExactlyTheseCells) {
  const DecodeCase& c = GetParam();
  Grid grid;
  grid.fill(Untouched);
  // The image on the heap at its exact size: the address sanitizer sees any over-read.
  const std::vector<uint8_t> image = c.Image;
  // The decoder is handed the screen from the start cell to its end and no column, so the span's
  // first byte is what marks the start column for new lines.
  screen::Uncrunch(image, std::span<uint8_t>(grid).subspan(screen::CellOffset(c.Column, c.Row)));
  const Grid expected = Expected(c);
  for (int offset = 0; offset < screen::ScreenBytes; ++offset) {
    // Stops at the first wrong byte and names its cell: offset 163 is column 2, row 2, attribute.
    ASSERT_EQ(grid[offset], expected[offset])
        << "column " << offset % screen::RowBytes / 2 + 1 << " row "
        << offset / screen::RowBytes + 1 << (offset % 2 ? " attribute" : " character");
  }
}

// In DocumentedVector 15 and 16 set the attribute to 0x0F, and 72 and 105 are drawn; 24 moves to
// row 2, 25 1 draws two blanks and 26 2 196 draws three of character 196. A stored count is one
// less than the cells drawn, so seven blank runs of 256 and one of 208 fill the 2000 cells. Codes
// 0 to 15 set the low four attribute bits, 16 to 23 the next three, and 27 flips the top one: 27,
// 17, 4 gives 0x94. With no name generator, the tests are numbered in row order.
INSTANTIATE_TEST_SUITE_P(
    Codes, Decode,
    ::testing::Values(
        DecodeCase{"LengthZero", {}, 1, 1, {}},
        DecodeCase{"CharacterBeforeAnyColourIsBlackOnBlack", {65}, 1, 1, {{1, 1, 1, 65, 0x00}}},
        DecodeCase{
            "DocumentedVector",
            {15, 16, 72, 105, 24, 25, 1, 26, 2, 196},
            1,
            1,
            {{1, 1, 1, 72, 0x0F}, {2, 1, 1, 105, 0x0F}, {1, 2, 2, 32, 0x0F}, {3, 2, 3, 196, 0x0F}}},
        DecodeCase{"NewLineReturnsToTheStartColumn",
                   {65, 24, 66},
                   10,
                   3,
                   {{10, 3, 1, 65, 0}, {10, 4, 1, 66, 0}}},
        DecodeCase{"NewLineAfterARunStillReturnsToTheStartColumn",
                   {26, 4, 'x', 24, 24, 'y'},
                   10,
                   3,
                   {{10, 3, 5, 'x', 0}, {10, 5, 1, 'y', 0}}},
        DecodeCase{"BlankRunOf256", {25, 255}, 1, 1, {{1, 1, 256, 32, 0}}},
        DecodeCase{"BlankRunOf1", {25, 0}, 1, 1, {{1, 1, 1, 32, 0}}},
        DecodeCase{"RunCharacterBelow32IsStored", {26, 0, 7}, 1, 1, {{1, 1, 1, 7, 0}}},
        DecodeCase{"RunOfOperandCodes",
                   {26, 2, 24, 26, 1, 26},
                   1,
                   1,
                   {{1, 1, 3, 24, 0}, {4, 1, 2, 26, 0}}},
        DecodeCase{"RunGoesOnPastColumn80", {4, 26, 3, 'r'}, 79, 1, {{79, 1, 4, 'r', 0x04}}},
        DecodeCase{"ForegroundKeepsBackgroundAndBlink",
                   {27, 17, 4, 'a', 14, 'b'},
                   1,
                   1,
                   {{1, 1, 1, 'a', 0x94}, {2, 1, 1, 'b', 0x9E}}},
        DecodeCase{"BackgroundKeepsForegroundAndBlink",
                   {12, 27, 20, 'a', 16, 'b'},
                   1,
                   1,
                   {{1, 1, 1, 'a', 0xCC}, {2, 1, 1, 'b', 0x8C}}},
        DecodeCase{"Code23IsTheLastBackground",
                   {27, 14, 23, 'a', 22, 'b'},
                   1,
                   1,
                   {{1, 1, 1, 'a', 0xFE}, {2, 1, 1, 'b', 0xEE}}},
        DecodeCase{"BlinkTwiceIsNoBlink",
                   {27, 'a', 27, 'b'},
                   1,
                   1,
                   {{1, 1, 1, 'a', 0x80}, {2, 1, 1, 'b', 0x00}}},
        DecodeCase{"CodesAbove27DoNothing",
                   {9, 28, 29, 30, 31, 'a', 25, 1},
                   1,
                   1,
                   {{1, 1, 1, 'a', 0x09}, {2, 1, 2, 32, 0x09}}},
        DecodeCase{"AttributesCarryAcrossNewLines",
                   {10, 17, 'a', 24, 'b'},
                   1,
                   1,
                   {{1, 1, 1, 'a', 0x1A}, {1, 2, 1, 'b', 0x1A}}},
        DecodeCase{"EveryCharacterCode",
                   {32, 127, 128, 200, 255},
                   1,
                   1,
                   {{1, 1, 1, 32, 0},
                    {2, 1, 1, 127, 0},
                    {3, 1, 1, 128, 0},
                    {4, 1, 1, 200, 0},
                    {5, 1, 1, 255, 0}}},
        DecodeCase{"FillsTheWholeScreenExactly",
                   {25, 255, 25, 255, 25, 255, 25, 255, 25, 255, 25, 255, 25, 255, 25, 207},
                   1,
                   1,
                   {{1, 1, 2000, 32, 0}}}));

TEST(DecodeLength, ByteAfterTheLengthIsNotRead) {
  // The length ends before what follows: 28 uses up one byte like any other code.
  const std::vector<uint8_t> stored = {28, 'a', 26, 3, 'b'};
  // Tries each prefix of the image. Length 1 holds only the 28, length 2 adds the 'a', lengths 3
  // and 4 cut the run before its count and its character, and length 5 completes it.
  for (size_t length = 0; length <= stored.size(); ++length) {
    Grid grid;
    grid.fill(Untouched);
    const std::vector<uint8_t> image(stored.begin(), stored.begin() + length);
    screen::Uncrunch(image, grid);
    EXPECT_EQ(grid[0], length >= 2 ? 'a' : Untouched) << length;
    // The run's cells appear only once its character operand is inside the length.
    EXPECT_EQ(grid[2], length == 5 ? 'b' : Untouched) << length;
    // The count of 3 draws four cells, at bytes 2, 4, 6 and 8, so this is the run's last
    // character.
    EXPECT_EQ(grid[8], length == 5 ? 'b' : Untouched) << length;
  }
}

// Length is shorter than Stored, and the bytes after it are the operands that the cut run lacks.
struct CutCase {
  const char* Name;
  std::vector<uint8_t> Stored;
  size_t Length;
};

class CutOffRun : public ::testing::TestWithParam<CutCase> {};

// A run whose operands lie past the length draws nothing from beyond it. The bytes that
// follow would draw a visible run if they were read.
TEST_P(CutOffRun, DrawsNothingOfIt) {
  const CutCase& c = GetParam();
  Grid grid;
  grid.fill(Untouched);
  // The span ends early but the vector behind it does not, so reading on would be a valid memory
  // access. Only the drawn cells can give it away: in RunWithoutCount, ten of 'z'.
  screen::Uncrunch(std::span(c.Stored).first(c.Length), grid);
  // Shows that decoding reached the cut run; the loop then starts at 2, past this cell's two
  // bytes.
  EXPECT_EQ(grid[0], 'k');
  for (int offset = 2; offset < screen::ScreenBytes; ++offset) {
    ASSERT_EQ(grid[offset], Untouched) << offset;
  }
}

INSTANTIATE_TEST_SUITE_P(Images, CutOffRun,
                         ::testing::Values(CutCase{"BlankRunWithoutCount", {'k', 25, 9}, 2},
                                           CutCase{"RunWithoutCount", {'k', 26, 9, 'z'}, 2},
                                           CutCase{"RunWithoutCharacter", {'k', 26, 9, 'z'}, 3}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Start plus Size must not exceed a screen, since the test cuts the destination out of a buffer of
// that size with guards around it.
struct OverflowCase {
  const char* Name;
  std::vector<uint8_t> Image;
  size_t Start;  // byte offset of the destination in a screen
  size_t Size;   // the destination's size
};

class PastTheDestination : public ::testing::TestWithParam<OverflowCase> {};

// Output past the destination's end is dropped; the bytes around it stay as they were.
TEST_P(PastTheDestination, WritesOnlyInsideIt) {
  const OverflowCase& c = GetParam();
  constexpr size_t Guard = 64;
  constexpr uint8_t GuardByte = 0xA5;
  std::vector<uint8_t> buffer(Guard + screen::ScreenBytes + Guard, GuardByte);
  const std::vector<uint8_t> image = c.Image;
  // For LongRunIntoFiveCells this is bytes 4054 to 4063 of the buffer, right up against the rear
  // guard at 4064, while the run of 256 cells would need 512 bytes.
  const std::span<uint8_t> destination = std::span(buffer).subspan(Guard + c.Start, c.Size);
  screen::Uncrunch(image, destination);
  for (size_t i = 0; i < buffer.size(); ++i) {
    // Bytes of the screen outside the destination count as guard too. In OddSizedDestination the
    // fifth byte is inside, so its value is left open.
    const bool inside = i >= Guard + c.Start && i < Guard + c.Start + c.Size;
    if (!inside) {
      ASSERT_EQ(buffer[i], GuardByte) << i;
    }
  }
  // What fits was drawn.
  EXPECT_NE(destination[0], GuardByte);
}

INSTANTIATE_TEST_SUITE_P(
    Images, PastTheDestination,
    ::testing::Values(OverflowCase{"LongRunIntoFiveCells", {26, 255, 'x'}, 3990, 10},
                      OverflowCase{"BlankRunsPastTheLastRow",
                                   {25, 255, 25, 255, 25, 255},
                                   screen::CellOffset(1, 24),
                                   screen::ScreenBytes - screen::CellOffset(1, 24)},
                      OverflowCase{"CharactersPastTheEnd", {'a', 'b', 'c', 'd'}, 3996, 4},
                      OverflowCase{"OddSizedDestination", {'a', 'b', 'c'}, 0, 5},
                      OverflowCase{"NewLinesFarBelowTheScreen",
                                   [] {
                                     std::vector<uint8_t> image = {'a'};
                                     // At 160 bytes a row, 1000 new lines move 160000 bytes on
                                     // from the start, far beyond the 4000 of the screen, and the
                                     // character and run after them must be dropped.
                                     image.insert(image.end(), 1000, 24);
                                     image.push_back('b');
                                     image.insert(image.end(), {26, 255, 'c'});
                                     return image;
                                   }(),
                                   0, screen::ScreenBytes}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(DecodeDestination, LeavesTheRestOfTheScreenAlone) {
  Grid grid;
  grid.fill(Untouched);
  const std::vector<uint8_t> image = {14, 'L', 'O', 'G', 'O'};
  const size_t start = screen::CellOffset(1, 3);
  screen::Uncrunch(image, std::span<uint8_t>(grid).subspan(start));
  for (size_t i = 0; i < grid.size(); ++i) {
    // The 14 only sets the colour, so four letters make 8 bytes: 320 to 327 of the screen.
    if (i < start || i >= start + 8) {
      ASSERT_EQ(grid[i], Untouched) << i;
    }
  }
  // The last letter and its attribute, which shows that the colour set before the first letter
  // still holds at the fourth.
  EXPECT_EQ(grid[start + 6], 'O');
  EXPECT_EQ(grid[start + 7], 14);
}

}  // namespace
