// The embedded screens and the logo: their lengths, the cells they touch and leave alone,
// and their labels where the program writes over them.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <set>
#include <string>

#include "assets/assets.h"
#include "decoded.h"

namespace {

using testing_art::At;
using testing_art::AttrOf;
using testing_art::Decode;
using testing_art::IsLineDrawing;
using testing_art::TextAt;

// The columns written on each row, as (first, last); (0, 0) for an untouched row.
struct Extent {
  // Columns count from 1, so 0 can never be a real column and is free to mark a row without a
  // written cell.
  int First = 0, Last = 0;
};

// Scans each row from left to right: the first written cell sets First and every written cell
// moves Last. Gaps between the two are not seen, so a row written only at columns 3 and 9 gives
// (3, 9). Row r is stored at index r - 1.
std::array<Extent, 25> ExtentOf(const cruncher::Picture& p) {
  std::array<Extent, 25> rows{};
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      if (!At(p, c, r).Written) continue;
      if (rows[r - 1].First == 0) rows[r - 1].First = c;
      rows[r - 1].Last = c;
    }
  }
  return rows;
}

// Every row's written cells form one run from column 1 to the given last column.
void ExpectRowsFromColumnOne(const cruncher::Picture& p, int row, int lastColumn) {
  // The comparison checks both sides of the edge: with a last column of 79, columns 1 to 79 must
  // be written and column 80 must not be.
  for (int c = 1; c <= 80; ++c) {
    EXPECT_EQ(At(p, c, row).Written, c <= lastColumn) << "row " << row << " column " << c;
  }
}

// Both ends of the range are included. First alone decides, because it stays 0 only if the row has
// no written cell.
void ExpectUntouchedRows(const cruncher::Picture& p, int first, int last) {
  const auto extent = ExtentOf(p);
  for (int r = first; r <= last; ++r) EXPECT_EQ(extent[r - 1].First, 0) << "row " << r;
}

// The text stands at its columns and looks as the program writes it in attr: its characters
// in that attribute, its blanks on that background.
void ExpectText(const cruncher::Picture& p, int column, int row, const std::string& text,
                int attr) {
  EXPECT_EQ(TextAt(p, column, row, text.size()), text) << "row " << row;
  for (size_t i = 0; i < text.size(); ++i) {
    const cruncher::Cell& cell = At(p, column + static_cast<int>(i), row);
    // A blank shows no foreground, so only the high four bits count. With attr 0x08 a blank stored
    // as 0x07 passes and one stored as 0x18 fails.
    if (text[i] == ' ') {
      EXPECT_EQ(AttrOf(cell) & 0xF0, attr & 0xF0)
          << "row " << row << " column " << column + static_cast<int>(i);
    } else {
      EXPECT_EQ(AttrOf(cell), attr) << "row " << row << " column " << column + static_cast<int>(i);
    }
  }
}

// Any line-drawing character is accepted at a corner. The first pair is spelled out to give the
// list its element type; the bare braces after it are converted to that type.
void ExpectBoxCorners(const cruncher::Picture& p, int left, int top, int right, int bottom) {
  for (const auto& [c, r] : {std::pair{left, top}, {right, top}, {left, bottom}, {right, bottom}}) {
    EXPECT_TRUE(IsLineDrawing(At(p, c, r).Char)) << "corner at column " << c << " row " << r;
  }
}

// Unwritten cells are skipped, since the picture gives them no colour. Foregrounds 7, 8 and 15 are
// light grey, dark grey and white in the standard text palette.
void ExpectGreysOnBlack(const cruncher::Picture& p) {
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const cruncher::Cell& cell = At(p, c, r);
      if (!cell.Written) continue;
      EXPECT_TRUE(cell.Fore == 7 || cell.Fore == 8 || cell.Fore == 15)
          << "column " << c << " row " << r;
      EXPECT_EQ(cell.Back, 0) << "column " << c << " row " << r;
      EXPECT_FALSE(cell.Blink) << "column " << c << " row " << r;
    }
  }
}

TEST(DeviceMenuScreen, FillsRowsOneToTwentyUpToColumn79) {
  // The exact length notices a lost or added byte even where the decoded cells would still look
  // right.
  EXPECT_EQ(assets::DeviceMenuScreen.size(), 1105u);
  const auto p = Decode(assets::DeviceMenuScreen);
  for (int r = 1; r <= 20; ++r) ExpectRowsFromColumnOne(p, r, 79);
  ExpectUntouchedRows(p, 21, 25);
}

TEST(DeviceMenuScreen, IsFramedWithLineDrawing) {
  const auto p = Decode(assets::DeviceMenuScreen);
  for (int c = 1; c <= 79; ++c) {
    EXPECT_TRUE(IsLineDrawing(At(p, c, 1).Char)) << "column " << c;
    EXPECT_TRUE(IsLineDrawing(At(p, c, 20).Char)) << "column " << c;
  }
  for (int r = 1; r <= 20; ++r) {
    EXPECT_TRUE(IsLineDrawing(At(p, 1, r).Char)) << "row " << r;
    EXPECT_TRUE(IsLineDrawing(At(p, 79, r).Char)) << "row " << r;
  }
}

// Three boxes share the side columns 24 and 56: the prompt in rows 2 to 6, the items in rows 7 to
// 14 and the speed in rows 15 to 17. The outer two are checked at their corners, the middle one
// along its whole outline.
TEST(DeviceMenuScreen, ShowsTheBoxesAndTheirLabels) {
  const auto p = Decode(assets::DeviceMenuScreen);
  ExpectBoxCorners(p, 24, 2, 56, 6);
  ExpectBoxCorners(p, 24, 15, 56, 17);
  EXPECT_EQ(TextAt(p, 28, 4, 25), "Select your device/speed:");
  for (int c = 24; c <= 56; ++c) {
    EXPECT_TRUE(IsLineDrawing(At(p, c, 7).Char)) << "column " << c;
    EXPECT_TRUE(IsLineDrawing(At(p, c, 14).Char)) << "column " << c;
  }
  for (int r = 7; r <= 14; ++r) {
    EXPECT_TRUE(IsLineDrawing(At(p, 24, r).Char)) << "row " << r;
    EXPECT_TRUE(IsLineDrawing(At(p, 56, r).Char)) << "row " << r;
  }
  // Each item is padded to 31 characters, which fills columns 25 to 55 exactly between the frame's
  // sides.
  const std::array<std::string, 6> items = {
      "           No  Sound           ", "          PC Squeaker          ",
      "          DAC on LPT1          ", "         Sound Blaster         ",
      "       Sound Blaster Pro       ", "  Disney Sound Source on LPT1  ",
  };
  // Item i stands on row 8 + i, so the six take rows 8 to 13, inside the frame lines on rows 7 and
  // 14.
  for (int i = 0; i < 6; ++i) ExpectText(p, 25, 8 + i, items[i], 0x08);
  // The five digits take columns 36 to 40, and the unit follows at 41 with a leading blank that is
  // compared by its background only.
  ExpectText(p, 36, 16, "10000", 0x08);
  ExpectText(p, 41, 16, " MHz", 0x08);
}

TEST(FileMenuScreen, DrawsRowsFiveToNineteenOnlyAndNeverColumn80) {
  EXPECT_EQ(assets::FileMenuScreen.size(), 940u);
  const auto p = Decode(assets::FileMenuScreen);
  ExpectUntouchedRows(p, 1, 4);
  ExpectUntouchedRows(p, 20, 25);
  const auto extent = ExtentOf(p);
  // Rows may end at different columns, but each must reach column 56, the right side of the menu
  // box. The inner loop looks at every cell because the extent alone would hide a gap.
  for (int r = 5; r <= 19; ++r) {
    EXPECT_EQ(extent[r - 1].First, 1) << "row " << r;
    EXPECT_GE(extent[r - 1].Last, 56) << "row " << r;
    EXPECT_LE(extent[r - 1].Last, 79) << "row " << r;
    for (int c = 1; c <= extent[r - 1].Last; ++c)
      EXPECT_TRUE(At(p, c, r).Written) << "row " << r << " column " << c;
  }
  ExpectGreysOnBlack(p);
}

TEST(FileMenuScreen, ShowsTheLabelAndTheItemsWhereTheMenuWritesThem) {
  const auto p = Decode(assets::FileMenuScreen);
  EXPECT_EQ(TextAt(p, 29, 8, 22), "Select Your Text File:");
  ExpectBoxCorners(p, 24, 11, 56, 16);
  // These items have 30 characters and end at column 54. Column 55 lies inside the box but outside
  // the item text, so below it is only required to be written.
  const std::array<std::string, 4> items = {
      "       Information File       ",
      "    Distribution Site List    ",
      "      KOV Member Listing      ",
      "             Exit             ",
  };
  for (int i = 0; i < 4; ++i) {
    ExpectText(p, 25, 12 + i, items[i], 0x08);
    EXPECT_TRUE(At(p, 55, 12 + i).Written) << "row " << 12 + i;
    EXPECT_TRUE(IsLineDrawing(At(p, 24, 12 + i).Char)) << "row " << 12 + i;
    EXPECT_TRUE(IsLineDrawing(At(p, 56, 12 + i).Char)) << "row " << 12 + i;
  }
}

TEST(ViewerFrame, FillsTheTopAndBottomThreeRowsToTheLastCell) {
  EXPECT_EQ(assets::ViewerFrame.size(), 254u);
  const auto p = Decode(assets::ViewerFrame);
  // Width 80 includes column 80 of row 25, the last cell of the screen.
  for (const int r : {1, 2, 3, 23, 24, 25}) ExpectRowsFromColumnOne(p, r, 80);
  ExpectUntouchedRows(p, 4, 22);
  ExpectGreysOnBlack(p);
}

TEST(ViewerFrame, HasAnEmptyTitleBoxAndNoText) {
  const auto p = Decode(assets::ViewerFrame);
  ExpectBoxCorners(p, 20, 1, 60, 3);
  EXPECT_TRUE(IsLineDrawing(At(p, 20, 2).Char));
  EXPECT_TRUE(IsLineDrawing(At(p, 60, 2).Char));
  // The blanks cover columns 24 to 56, within the sides at 20 and 60.
  EXPECT_EQ(TextAt(p, 24, 2, 33), std::string(33, ' '));
  for (int r = 1; r <= 25; ++r) {
    for (int c = 1; c <= 80; ++c) {
      EXPECT_FALSE(std::isalnum(At(p, c, r).Char)) << "column " << c << " row " << r;
    }
  }
}

TEST(LogoAnimation, EveryImageHasItsLengthAndTheLogosShape) {
  // One encoded length per image; the widths below are one per row and the same for all eight
  // images.
  const std::array<size_t, 8> lengths = {737, 707, 705, 697, 704, 706, 712, 716};
  const std::array<int, 15> widths = {57, 58, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 59, 58, 57};
  // In code page 437 these are the blank, the three shades, the full block and three of the half
  // blocks.
  const std::set<int> blocks = {32, 176, 177, 178, 219, 220, 221, 223};
  for (int n = 0; n < 8; ++n) {
    // The helpers report only rows and columns, so the trace adds the image number to their
    // failures.
    SCOPED_TRACE("image " + std::to_string(n));
    EXPECT_EQ(assets::LogoAnimation[n].size(), lengths[n]);
    const auto p = Decode(assets::LogoAnimation[n]);
    for (int r = 1; r <= 15; ++r) ExpectRowsFromColumnOne(p, r, widths[r - 1]);
    ExpectUntouchedRows(p, 16, 25);
    for (int r = 1; r <= 15; ++r) {
      for (int c = 1; c <= widths[r - 1]; ++c) {
        EXPECT_TRUE(blocks.count(At(p, c, r).Char)) << "column " << c << " row " << r;
        EXPECT_FALSE(At(p, c, r).Blink);
      }
    }
  }
}

// The sheen: the cells that change from image to image carry one pattern that image n + 1
// shows one column further right than image n, through all eight and round to the first.
TEST(LogoAnimation, TheSheenMovesOneColumnRightPerImage) {
  std::array<cruncher::Picture, 8> frames;
  for (int n = 0; n < 8; ++n) frames[n] = Decode(assets::LogoAnimation[n]);
  // Alike as seen: a blank's foreground does not show.
  const auto same = [](const cruncher::Cell& a, const cruncher::Cell& b) {
    // Two blanks with attributes 0x07 and 0x08 count as alike, while 0x07 and 0x17 differ in
    // background and do not.
    const int shown = a.Char == 32 ? 0xF0 : 0xFF;
    return a.Char == b.Char && (AttrOf(a) & shown) == (AttrOf(b) & shown);
  };
  // Comparing with image 0 is enough: if images 1 to 7 all match it, they also match each other.
  const auto varies = [&](int c, int r) {
    for (int n = 1; n < 8; ++n) {
      if (!same(At(frames[0], c, r), At(frames[n], c, r))) return true;
    }
    return false;
  };
  int sheenCells = 0, followed = 0;
  for (int r = 1; r <= 15; ++r) {
    // Starts at column 2 because each cell is compared with its left neighbour, and ends at 59,
    // the widest row.
    for (int c = 2; c <= 59; ++c) {
      if (!varies(c, r)) continue;
      ++sheenCells;
      // Where the left neighbour never changes, the pattern has no earlier column to be followed
      // from.
      if (!varies(c - 1, r)) continue;
      ++followed;
      for (int n = 0; n < 8; ++n) {
        // The remainder closes the circle: for n = 7, image 0 at column c is compared with image 7
        // at column c - 1.
        EXPECT_TRUE(same(At(frames[(n + 1) % 8], c, r), At(frames[n], c - 1, r)))
            << "image " << (n + 1) % 8 << " column " << c << " row " << r;
      }
    }
  }
  // Without these two lower bounds, eight identical images would pass, because the loop above
  // would compare nothing.
  EXPECT_GT(sheenCells, 100);
  EXPECT_GT(followed, sheenCells / 2);
}

}  // namespace
