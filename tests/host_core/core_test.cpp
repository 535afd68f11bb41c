#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "host/headless/headless.h"
#include "pc/text_mode.h"
#include "support/keys.h"

namespace {

using host::HeadlessHost;

std::array<uint8_t, screen::ScreenBytes> Cells(uint8_t ch, uint8_t attr) {
  std::array<uint8_t, screen::ScreenBytes> cells{};
  for (size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = ch;
    cells[i + 1] = attr;
  }
  return cells;
}

const screen::Palette Palette{};

std::vector<uint64_t> ShowTimes(const HeadlessHost& host) {
  std::vector<uint64_t> times;
  for (const HeadlessHost::Shown& shown : host.Shows) times.push_back(shown.AtUs);
  return times;
}

// The retrace is 70 Hz: frame n starts at n / 70 s, rounded up to the microsecond.
constexpr uint64_t SecondRetraceUs = 14'286;

TEST(HostCore, PresentsWithinOneRetraceShowOnceThenTheNewest) {
  HeadlessHost host;
  host.Present(Cells('a', 0x07), Palette);
  host.SleepUntilUs(1'000);
  host.Present(Cells('b', 0x07), Palette);
  host.SleepUntilUs(2'000);
  host.Present(Cells('c', 0x07), Palette);
  host.SleepUntilUs(50'000);
  EXPECT_EQ(host.Presents, 3);
  EXPECT_EQ(ShowTimes(host), (std::vector<uint64_t>{0, SecondRetraceUs}));
  EXPECT_EQ(host.ShownCells()[0], 'c');
}

TEST(HostCore, APresentOfWhatIsShownShowsNothing) {
  HeadlessHost host;
  EXPECT_TRUE(host.Present(Cells('a', 0x07), Palette));
  host.SleepUntilUs(100'000);
  EXPECT_FALSE(host.Present(Cells('a', 0x07), Palette));
  host.SleepUntilUs(200'000);
  EXPECT_EQ(ShowTimes(host), std::vector<uint64_t>{0});
}

// Blinking cells flip every 16 frames of the retrace: 16 / 70 s, 228 571.4 us. Times from the
// rule, rounded up, not from the code under test.
TEST(HostCore, BlinkFlipsEvery16Retraces) {
  HeadlessHost host;
  host.Present(Cells('x', 0x87), Palette);  // bit 7: blinking
  host::Key key;
  EXPECT_FALSE(host.PollKey(key, 1'000));
  ASSERT_EQ(ShowTimes(host), (std::vector<uint64_t>{0, 228'572, 457'143, 685'715, 914'286}));
  for (size_t i = 0; i < host.Shows.size(); ++i)
    EXPECT_EQ(host.Shows[i].BlinkOn, i % 2 == 0) << "show " << i;
}

TEST(HostCore, NoBlinkingCellNoRedrawOfItsOwn) {
  HeadlessHost host;
  host.Present(Cells('x', 0x07), Palette);
  host::Key key;
  EXPECT_FALSE(host.PollKey(key, 2'000));
  EXPECT_EQ(ShowTimes(host), std::vector<uint64_t>{0});
}

// A run of bells keeps one flash lit from the first to 100 ms after the last: two shows, not
// one a bell.
TEST(HostCore, ARunOfBellsIsOneFlash) {
  HeadlessHost host;
  host.Present(Cells('a', 0x07), Palette);
  for (uint64_t at = 0; at <= 80'000; at += 20'000) {
    host.SleepUntilUs(at);
    host.Bell();
  }
  host.SleepUntilUs(400'000);
  EXPECT_EQ(host.Bells, 5);
  ASSERT_EQ(ShowTimes(host), (std::vector<uint64_t>{0, SecondRetraceUs, 180'000}));
  EXPECT_FALSE(host.Shows[0].Flashing);
  EXPECT_TRUE(host.Shows[1].Flashing);
  EXPECT_FALSE(host.Shows[2].Flashing);
}

// A delay redraws the flash's end in time when there is room for it, else leaves it to the
// end of the delay: it never makes the delay late.
TEST(HostCore, ADelayRedrawsOnlyWhereItFits) {
  HeadlessHost host;
  host.Present(Cells('a', 0x07), Palette);
  host.SleepUntilUs(20'000);
  host.Bell();
  host.SleepUntilUs(120'500);  // the flash ends at 120 000, with less than a margin left
  EXPECT_EQ(host.NowUs(), 120'500u);
  EXPECT_EQ(ShowTimes(host), (std::vector<uint64_t>{0, 20'000}));
  host::Key key;
  host.PollKey(key, 0);
  EXPECT_EQ(ShowTimes(host), (std::vector<uint64_t>{0, 20'000, 120'500}));
}

// A menu's key wait sleeps until the key: nothing is shown in between, and the key comes at
// its time.
TEST(HostCore, AKeyWaitSleepsUntilTheKey) {
  HeadlessHost host({{5'000, host::CharKey('k')}});
  host.Present(Cells('a', 0x07), Palette);
  host::Key key;
  ASSERT_TRUE(host.PollKey(key, 60'000));
  EXPECT_EQ(key, host::CharKey('k'));
  EXPECT_EQ(host.NowUs(), 5'000'000u);
  EXPECT_EQ(ShowTimes(host), std::vector<uint64_t>{0});
}

// Keys typed ahead past the queue's room are dropped with the bell; a break then still goes
// ahead of all, the keys before it discarded.
TEST(HostCore, TheBreakJumpsAFullQueue) {
  std::vector<HeadlessHost::ScriptedKey> script;
  for (int i = 0; i < 5'000; ++i) script.push_back({10, host::CharKey('a')});
  script.push_back({10, host::BreakKey()});
  script.push_back({10, host::CharKey('z')});
  HeadlessHost host(script);
  host.SleepUntilUs(20'000);
  EXPECT_TRUE(host.BreakWaiting());
  host::Key key;
  ASSERT_TRUE(host.PollKey(key, 0));
  EXPECT_EQ(key, host::BreakKey());
  ASSERT_TRUE(host.PollKey(key, 0));
  EXPECT_EQ(key, host::CharKey('z'));
  EXPECT_FALSE(host.PollKey(key, 0));
  EXPECT_EQ(host.Bells, 1) << "the overflow rings once, not once a dropped key";
}

// After the host's restore the program's calls reach no display and no keys, typed or queued;
// its delays still take their time.
TEST(HostCore, ARestoredHostShowsNothingAndOnlySleeps) {
  HeadlessHost host({{10, host::CharKey('a')}, {30, host::CharKey('b')}});
  ASSERT_TRUE(host.Present(Cells('a', 0x07), Palette));
  host.SleepUntilUs(20'000);
  EXPECT_FALSE(host.BreakWaiting()) << "takes the key typed at 10 ms into the queue";
  host.Restore("");
  EXPECT_FALSE(host.Present(Cells('b', 0x8F), Palette));
  host.Bell();
  host::Key key;
  EXPECT_FALSE(host.PollKey(key, 100));
  EXPECT_FALSE(host.BreakWaiting());
  host.SleepUntilUs(1'000'000);
  EXPECT_EQ(host.NowUs(), 1'000'000u);
  EXPECT_EQ(ShowTimes(host), std::vector<uint64_t>{0});
  EXPECT_EQ(host.Bells, 0);
}

// Two hosts in one process keep their own time, keys and picture.
TEST(HostCore, TwoHostsLiveSideBySide) {
  HeadlessHost first({{10, host::CharKey('1')}});
  HeadlessHost second({{30, host::CharKey('2')}});
  first.Present(Cells('f', 0x07), Palette);
  second.Present(Cells('s', 0x07), Palette);
  host::Key key;
  ASSERT_TRUE(second.PollKey(key, 100));
  EXPECT_EQ(key, host::CharKey('2'));
  EXPECT_EQ(first.NowUs(), 0u);
  ASSERT_TRUE(first.PollKey(key, 100));
  EXPECT_EQ(key, host::CharKey('1'));
  EXPECT_EQ(first.ShownCells()[0], 'f');
  EXPECT_EQ(second.ShownCells()[0], 's');
}

}  // namespace
