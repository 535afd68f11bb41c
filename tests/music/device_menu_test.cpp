// The sound device menu on the headless host, keys at virtual times.

#include <gtest/gtest.h>

#include <vector>

#include "music_test_support.h"

namespace music_test {
namespace {

// The items fill columns 25 to 55, and the rate's five characters stand in columns 36 to 40 of row
// 16.
constexpr int ItemColumn = 25;
constexpr int ItemWidth = 31;
constexpr int RateColumn = 36;
constexpr int RateRow = 16;

struct MenuResult {
  uint16_t Device = 0;
  uint64_t EndedAtMs = 0;
};

// The host stays with the caller, so that a test can go on reading the screen after the menu has
// returned. The time is taken from the host's virtual clock, cut to whole milliseconds.
MenuResult RunMenu(host::HeadlessHost& host) {
  StartFreshConsole(host);
  screen::SetTextAttr(15);
  MenuResult result;
  result.Device = 0xBEEF;  // the menu must store every row's device, 0 included
  music::RunDeviceMenu(result.Device);
  result.EndedAtMs = host.NowUs() / 1000;
  return result;
}

TEST(DeviceMenu, EnterDuringTheFadeInChoosesNoSoundAtTheStartRate) {
  // Enter comes 100 ms into the 315 ms fade-in (the fade-out before it takes 63 ms).
  host::HeadlessHost host({{163, keys::Enter}});
  const MenuResult result = RunMenu(host);
  EXPECT_EQ(result.Device, music::NoSound);
  EXPECT_EQ(music::MixRate(), 10000);
  EXPECT_EQ(music::SkipVolumeSlides(), 0);
  // The two fades would end at 378 ms. Ending sooner shows that Enter cuts the fade-in short and
  // is not held until it is over.
  EXPECT_LT(result.EndedAtMs, 63 + 315);
  screen::Palette palette;
  screen::ReadPalette(palette);
  EXPECT_EQ(palette, screen::StartupPalette()) << "the fade-in ends at full brightness";
}

// SkipVolumeSlides is part of the expected result because two rows give device 7: Sound Blaster
// leaves it at 0 and Sound Blaster Pro sets it to 1.
struct RowCase {
  const char* Name;
  std::vector<host::Key> Typed;
  int Row;
  const char* Item;
  uint16_t Device;
  uint16_t SkipVolumeSlides;
};

class DeviceMenuRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(DeviceMenuRows, EnterOnARowGivesItsDevice) {
  const RowCase& c = GetParam();
  host::HeadlessHost host(Typed(c.Typed));
  const MenuResult result = RunMenu(host);
  EXPECT_EQ(result.Device, c.Device);
  EXPECT_EQ(music::SkipVolumeSlides(), c.SkipVolumeSlides);
  // The expected text includes the blanks on both sides, so an item that is off centre or cut
  // short fails.
  EXPECT_EQ(RowText(c.Row, ItemColumn, ItemWidth), c.Item);
  for (int column = ItemColumn; column < ItemColumn + ItemWidth; ++column)
    ASSERT_EQ(AttrAt(column, c.Row), 0x70) << "highlight at column " << column;
  // What the caller writes next lands at column 1 below the chosen item, black on grey.
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), c.Row + 1);
  EXPECT_EQ(screen::TextAttr(), 0x70);
}

// The six items stand in rows 8 to 13 and the menu opens on row 8. One Up therefore wraps to 13,
// and six Downs come round to 8 again. In the last case four keys are ignored, so the single Down
// ends on row 9.
const RowCase RowCases[] = {
    {"NoSound", {keys::Enter}, 8, "           No  Sound           ", music::NoSound, 0},
    {"PcSqueaker", Repeated(keys::Down, 1), 9, "          PC Squeaker          ", 0, 0},
    {"Dac", Repeated(keys::Down, 2), 10, "          DAC on LPT1          ", 1, 0},
    {"SoundBlaster", Repeated(keys::Down, 3), 11, "         Sound Blaster         ", 7, 0},
    {"SoundBlasterPro", Repeated(keys::Down, 4), 12, "       Sound Blaster Pro       ", 7, 1},
    {"Disney", Repeated(keys::Down, 5), 13, "  Disney Sound Source on LPT1  ", 11, 0},
    {"UpFromTheTopWrapsToDisney", Repeated(keys::Up, 1), 13, "  Disney Sound Source on LPT1  ", 11,
     0},
    {"DownFromTheBottomWrapsToNoSound", Repeated(keys::Down, 6), 8,
     "           No  Sound           ", music::NoSound, 0},
    {"UpThenDownIsBackAtNoSound",
     {keys::Up, keys::Down, keys::Enter},
     8,
     "           No  Sound           ",
     music::NoSound,
     0},
    {"OtherKeysDoNothing",
     {keys::Esc, host::CharKey('x'), keys::F1, host::CharKey(0x03), keys::Down, keys::Enter},
     9,
     "          PC Squeaker          ",
     0,
     0},
};

// googletest takes only letters, digits and underscores in these names and wants each one once in
// the suite, which is why the cases are named in one word.
INSTANTIATE_TEST_SUITE_P(Rows, DeviceMenuRows, ::testing::ValuesIn(RowCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(DeviceMenu, TheRowLeftBehindIsRedrawnPlain) {
  // Two Downs move the highlight from row 8 over 9 to 10, so 8 and 9 are the rows it has left. Row
  // 10 still has it and is in neither check.
  host::HeadlessHost host(Typed(Repeated(keys::Down, 2)));
  RunMenu(host);
  for (int row : {8, 9}) {
    for (int column = ItemColumn; column < ItemColumn + ItemWidth; ++column)
      ASSERT_EQ(AttrAt(column, row), 8) << "row " << row << " column " << column;
  }
  // Taking the highlight away must leave the item's text as it was, not only give back its
  // attribute.
  EXPECT_EQ(RowText(9, ItemColumn, ItemWidth), "          PC Squeaker          ");
  // Rows never highlighted keep what the image gave them.
  for (int row : {11, 12, 13}) EXPECT_EQ(ColumnsOffThePicture(row), std::vector<int>{}) << row;
}

// Shown is five characters wide with the number at the right, so rates below 10000 begin with a
// blank. That blank also wipes the first digit of a longer number shown before.
struct RateCase {
  const char* Name;
  std::vector<host::Key> Typed;
  uint16_t Rate;
  const char* Shown;
};

class DeviceMenuRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(DeviceMenuRates, LeftAndRightStepTheRateWithinItsBounds) {
  const RateCase& c = GetParam();
  host::HeadlessHost host(Typed(c.Typed));
  const MenuResult result = RunMenu(host);
  EXPECT_EQ(music::MixRate(), c.Rate);
  EXPECT_EQ(RowText(RateRow, RateColumn, 5), c.Shown);
  for (int column = RateColumn; column < RateColumn + 5; ++column)
    ASSERT_EQ(AttrAt(column, RateRow), 8) << column;
  // The rate keys leave the highlight where it was.
  EXPECT_EQ(result.Device, music::NoSound);
  // Row 8 is still highlighted, so Left and Right have not moved the choice either.
  EXPECT_EQ(AttrAt(ItemColumn, 8), 0x70);
}

// A key changes the rate by 1000 between 5000 and 44000, so from 10000 the bottom is 5 steps away
// and the top 34. A key past a bound is dropped, not saved up: six Lefts and one Right give 6000,
// where a remembered sixth Left would give 5000.
const RateCase RateCases[] = {
    {"Start", {keys::Enter}, 10000, "10000"},
    {"OneLeft", Repeated(keys::Left, 1), 9000, " 9000"},
    {"FiveLeftShowsALeadingBlank", Repeated(keys::Left, 5), 5000, " 5000"},
    {"SixLeftStaysAtTheBottom", Repeated(keys::Left, 6), 5000, " 5000"},
    {"ThirtyFourRightReachTheTop", Repeated(keys::Right, 34), 44000, "44000"},
    {"ThirtyFiveRightStayAtTheTop", Repeated(keys::Right, 35), 44000, "44000"},
    {"BackFromTheBottom",
     {keys::Left, keys::Left, keys::Left, keys::Left, keys::Left, keys::Left, keys::Right,
      keys::Enter},
     6000,
     " 6000"},
};

INSTANTIATE_TEST_SUITE_P(Rates, DeviceMenuRates, ::testing::ValuesIn(RateCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(DeviceMenu, RateIsBackAtTheStartEachTimeTheMenuRuns) {
  host::HeadlessHost first(Typed(Repeated(keys::Right, 3)));
  RunMenu(first);
  // The first run must really leave another rate behind; otherwise the 10000 at the end would
  // prove nothing about the second run.
  ASSERT_EQ(music::MixRate(), 13000);
  host::HeadlessHost second(Typed({keys::Enter}));
  screen::StartConsole(second);
  uint16_t device = 0;
  music::RunDeviceMenu(device);
  EXPECT_EQ(music::MixRate(), 10000);
}

TEST(DeviceMenu, ProRowSetsTheFlagAndLeavingItClearsIt) {
  // Four Downs reach the Pro row. The second run stops one row above it at the same device number,
  // so only the flag can tell the two choices apart, and the 1 left by the first run has to be
  // cleared by the second.
  host::HeadlessHost host(Typed({keys::Down, keys::Down, keys::Down, keys::Down, keys::Enter}));
  RunMenu(host);
  ASSERT_EQ(music::SkipVolumeSlides(), 1);
  host::HeadlessHost again(Typed(Repeated(keys::Down, 3)));
  screen::StartConsole(again);
  uint16_t device = 0;
  music::RunDeviceMenu(device);
  EXPECT_EQ(device, 7);
  EXPECT_EQ(music::SkipVolumeSlides(), 0);
}

}  // namespace
}  // namespace music_test
