// Music control against a recording player: the calls it makes, their arguments and the
// virtual time between them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/module_player.h"
#include "music_test_support.h"
#include "recording_player.h"

namespace music_test {
namespace {

using Ops = std::vector<std::string>;
using Args = std::vector<uint16_t>;

// Once a device is chosen, the setup leaves three calls behind, Init, Volumes and Play, so tests
// that look at what follows start at index 3. With no sound only Init is there, and they start at
// index 1.
class MusicControl : public ::testing::Test {
 protected:
  // Sets the music up with the menu keys typed from MenuShownMs on, the player answering
  // the first module's play with firstStatus.
  void SetUpMusic(const std::vector<host::Key>& typed,
                  uint16_t firstStatus = music::play_status::Playing) {
    Host_ = std::make_unique<host::HeadlessHost>(Typed(typed));
    StartFreshConsole(*Host_);
    InstallRecordingPlayer();
    // This has to come after the install, which clears the prepared answers, and before
    // SetupMusic, which makes the play.
    AnswerPlayWith("KOV1.DAT", firstStatus);
    music::SetupMusic("KOV1.DAT");
    // The time of the last key, which is Enter. Three Downs and Enter are four keys, so (500 + 3 *
    // 10) * 1000 = 530000 us. The list must not be empty, or size() - 1 wraps round.
    EnterAtUs_ = (MenuShownMs + (typed.size() - 1) * KeyGapMs) * 1000;
    // The console's delays keep one schedule and catch up after a short gap such as the
    // menu's last key; a longer delay here starts the ramps on time.
    screen::DelayMs(SettleMs);
  }

  static constexpr uint16_t SettleMs = 30;

  // The calls from index first on.
  std::vector<PlayerCall> CallsFrom(size_t first) const {
    const auto& calls = RecordedCalls();
    // A first past the end gives an empty list instead of an iterator out of range. The result is
    // a copy, so calls recorded later don't change it.
    return {calls.begin() + static_cast<std::ptrdiff_t>(std::min(first, calls.size())),
            calls.end()};
  }

  std::unique_ptr<host::HeadlessHost> Host_;
  uint64_t EnterAtUs_ = 0;
};

// Checks that calls[first..] start with a ramp from high down to low, one call every stepMs
// from startUs on.
void ExpectRamp(const std::vector<PlayerCall>& calls, size_t first, int low, int high,
                uint64_t startUs, uint64_t stepMs) {
  // Needs low <= high. Both ends count: 255 down to 1 is 255 calls. A failed ASSERT leaves only
  // this helper, and the calling test goes on.
  ASSERT_GE(calls.size(), first + size_t(high - low + 1));
  for (int v = high; v >= low; --v) {
    const PlayerCall& call = calls[first + size_t(high - v)];
    ASSERT_EQ(call.Op, "Volumes") << "volume " << v;
    ASSERT_EQ(call.Args, Args(4, uint16_t(v)));
    // The first call comes at startUs with no wait before it. At 2 ms a step, volume 254 of a ramp
    // from 255 is due 2000 us later.
    ASSERT_EQ(call.AtUs, startUs + uint64_t(high - v) * stepMs * 1000) << "volume " << v;
  }
}

TEST_F(MusicControl, NoSoundInitialisesThePlayerButLoadsNothing) {
  SetUpMusic({keys::Enter});
  EXPECT_EQ(music::SoundDevice(), music::NoSound);
  EXPECT_EQ(RecordedOps(), Ops{"Init"});
  EXPECT_EQ(RecordedCalls()[0].AtUs, 0u) << "before the menu";
  EXPECT_EQ(screen::TextAttr(), 0x70);
  screen::Palette palette;
  screen::ReadPalette(palette);
  EXPECT_EQ(palette, screen::StartupPalette());

  const uint64_t handOverUs = Host_->NowUs();
  music::HandOverMusic();
  // Index 1 skips the Init. The ramp runs even though no module was started.
  ExpectRamp(RecordedCalls(), 1, 1, 255, handOverUs, 2);
  EXPECT_EQ(RecordedCalls().size(), 1u + 255u) << "no stop, init or play";
  // The last step waits too: 255 steps of 2 ms are 510 ms, not 508.
  EXPECT_EQ(Host_->NowUs() - handOverUs, 510'000u);

  const uint64_t shutDownUs = Host_->NowUs();
  music::ShutDownMusic();
  EXPECT_EQ(RecordedCalls().size(), 1u + 255u);
  EXPECT_EQ(Host_->NowUs(), shutDownUs);
}

TEST_F(MusicControl, ADeviceStartsTheFirstModuleAtFullVolumeAfterTheMenu) {
  SetUpMusic(Repeated(keys::Down, 3));
  const auto& calls = RecordedCalls();
  ASSERT_EQ(RecordedOps(), (Ops{"Init", "Volumes", "Play"}));
  EXPECT_EQ(calls[0].AtUs, 0u);
  EXPECT_EQ(calls[1].Args, Args(4, 255));
  // Volumes and Play both carry Enter's own time, so nothing may delay between the choice and the
  // start of the music.
  EXPECT_EQ(calls[1].AtUs, EnterAtUs_);
  // In order: device, mix rate, skip-slides flag, repeat mode.
  EXPECT_EQ(calls[2].Args, (Args{7, 10000, 0, music::RepeatForever}));
  EXPECT_EQ(calls[2].FileName, "KOV1.DAT");
  EXPECT_EQ(calls[2].AtUs, EnterAtUs_);
  EXPECT_EQ(music::PlayStatus(), music::play_status::Playing);
  EXPECT_EQ(ColumnsOffThePicture(12), std::vector<int>{}) << "no message below the item";
}

TEST_F(MusicControl, SoundBlasterProHandsOverTheRateAndTheSlideFlag) {
  SetUpMusic(
      {keys::Right, keys::Right, keys::Down, keys::Down, keys::Down, keys::Down, keys::Enter});
  ASSERT_EQ(RecordedOps(), (Ops{"Init", "Volumes", "Play"}));
  // The device number is 7 here as well, so only the rate and the flag tell this choice from the
  // one that plays at 10000 with 0.
  EXPECT_EQ(RecordedCalls()[2].Args, (Args{7, 12000, 1, music::RepeatForever}));
}

TEST_F(MusicControl, HandOverRampsDownSwapsModulesAndSettlesAt254) {
  SetUpMusic(Repeated(keys::Down, 2));
  const uint64_t startUs = Host_->NowUs();
  music::HandOverMusic();
  const auto calls = CallsFrom(3);
  ExpectRamp(calls, 0, 1, 255, startUs, 2);
  const uint64_t afterRampUs = startUs + 510'000;
  // The ramp's 255 calls, then Stop, Init, Volumes, Play and the two volume steps 255 and 254.
  ASSERT_EQ(calls.size(), 255u + 6u);
  const std::vector<PlayerCall> swap(calls.begin() + 255, calls.end());
  EXPECT_EQ(swap[0].Op, "Stop");
  EXPECT_EQ(swap[1].Op, "Init");
  EXPECT_EQ(swap[2].Op, "Volumes");
  EXPECT_EQ(swap[2].Args, Args(4, 255));
  EXPECT_EQ(swap[3].Op, "Play");
  EXPECT_EQ(swap[3].FileName, "KOV2.DAT");
  EXPECT_EQ(swap[3].Args, (Args{1, 10000, 0, music::RepeatForever}));
  // The swap itself takes no virtual time; all four calls fall at the moment the ramp's last wait
  // ends.
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(swap[i].AtUs, afterRampUs) << swap[i].Op;
  // From index 4 a second, two-step ramp follows. It sets 255 once more, then 254 after 2 ms, and
  // its two waits make the 4000 us checked next.
  ExpectRamp(swap, 4, 254, 255, afterRampUs, 2);
  EXPECT_EQ(Host_->NowUs(), afterRampUs + 4000);
}

TEST_F(MusicControl, ShutDownRampsDownThenStops) {
  SetUpMusic(Repeated(keys::Down, 5));
  music::HandOverMusic();
  const size_t first = RecordedCalls().size();
  const uint64_t startUs = Host_->NowUs();
  music::ShutDownMusic();
  const auto calls = CallsFrom(first);
  // The ramp starts from 255 again, although the hand-over settles at 254.
  ExpectRamp(calls, 0, 1, 255, startUs, 2);
  ASSERT_EQ(calls.size(), 256u);
  EXPECT_EQ(calls[255].Op, "Stop");
  // Stop comes after the wait of the last step, at volume 1, so that step is held for its full 2
  // ms.
  EXPECT_EQ(calls[255].AtUs, startUs + 510'000);
}

TEST_F(MusicControl, MissingFirstModuleIsReportedBelowTheItemAndTheSecondIsStillTried) {
  // The status is set for KOV1.DAT alone, so KOV2.DAT still gets the default answer, Playing.
  SetUpMusic(Repeated(keys::Down, 3), music::play_status::NotAMod);
  EXPECT_EQ(music::PlayStatus(), music::play_status::NotAMod);
  EXPECT_EQ(RowText(12, 1, 9), "Not a mod");
  for (int column = 1; column <= 9; ++column) EXPECT_EQ(AttrAt(column, 12), 0x70) << column;
  EXPECT_EQ(ColumnsOffThePicture(12, 10), std::vector<int>{}) << "the rest of the row untouched";
  EXPECT_EQ(screen::CursorColumn(), 1);
  EXPECT_EQ(screen::CursorRow(), 13);

  music::HandOverMusic();
  const auto& calls = RecordedCalls();
  // Index 261: three calls from the setup, 255 from the ramp, then Stop, Init and Volumes come
  // before this Play.
  ASSERT_EQ(calls[3 + 255 + 3].Op, "Play");
  EXPECT_EQ(calls[3 + 255 + 3].FileName, "KOV2.DAT");
  EXPECT_EQ(music::PlayStatus(), music::play_status::Playing);
}

struct MessageCase {
  const char* Name;
  uint16_t Status;
  std::string Line;  // empty: nothing written
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside the one MusicControl has.
class MusicControlMessages : public MusicControl,
                             public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MusicControlMessages, EachStatusWritesItsLineOrNothing) {
  const MessageCase& c = GetParam();
  // One Down puts the message on row 10; the test with three Downs finds it on row 12.
  SetUpMusic(Repeated(keys::Down, 1), c.Status);
  EXPECT_EQ(music::PlayStatus(), c.Status);
  // The line stands at column 1 below the chosen item; the menu picture stays around it.
  const int length = int(c.Line.size());
  // For an empty Line the length is 0: the attribute loop doesn't run, and the picture check
  // covers the row from column 1.
  EXPECT_EQ(RowText(10, 1, length), c.Line);
  for (int column = 1; column <= length; ++column) EXPECT_EQ(AttrAt(column, 10), 0x70) << column;
  EXPECT_EQ(ColumnsOffThePicture(10, length + 1), std::vector<int>{});
  EXPECT_EQ(screen::CursorRow(), c.Line.empty() ? 10 : 11) << "a line written is ended";
  EXPECT_EQ(screen::CursorColumn(), 1);
}

// Code 3 lies between codes that have a message and must write nothing. The names become test name
// suffixes, so they have to be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(Statuses, MusicControlMessages,
                         ::testing::Values(MessageCase{"Playing", 0, ""},
                                           MessageCase{"NotAMod", 1, "Not a mod"},
                                           MessageCase{"AlreadyPlaying", 2, "Already playing"},
                                           MessageCase{"UnknownCode", 3, ""},
                                           MessageCase{"OutOfMemory", 4, "Out of memory"}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct RampCase {
  const char* Name;
  int16_t Low, High, StepDelayMs;
  std::vector<uint16_t> Volumes;
};

// Calls RampVolume directly, with no menu or module, so the clock starts at 0 and the recorded
// list holds nothing but the ramp.
class MusicControlRamps : public ::testing::TestWithParam<RampCase> {};

TEST_P(MusicControlRamps, OneStepPerVolumeEachFollowedByItsWait) {
  const RampCase& c = GetParam();
  host::HeadlessHost host;
  StartFreshConsole(host);
  InstallRecordingPlayer();
  music::RampVolume(c.Low, c.High, c.StepDelayMs);
  const auto& calls = RecordedCalls();
  ASSERT_EQ(calls.size(), c.Volumes.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    EXPECT_EQ(calls[i].Args, Args(4, c.Volumes[i])) << i;
    // HandOverEnd expects 255 at 0 us and 254 at 2000 us, and the clock at 4000 us after the last
    // wait.
    EXPECT_EQ(calls[i].AtUs, i * uint64_t(c.StepDelayMs) * 1000) << i;
  }
  EXPECT_EQ(host.NowUs(), c.Volumes.size() * uint64_t(c.StepDelayMs) * 1000);
}

// The edges: equal bounds still make one call, a high below the low makes none and takes no time,
// and a low of 0 is itself played.
INSTANTIATE_TEST_SUITE_P(Ramps, MusicControlRamps,
                         ::testing::Values(RampCase{"HandOverEnd", 254, 255, 2, {255, 254}},
                                           RampCase{"HighEqualsLowIsOneStep", 5, 5, 3, {5}},
                                           RampCase{"HighBelowLowDoesNothing", 6, 5, 2, {}},
                                           RampCase{"NoWait", 0, 2, 0, {2, 1, 0}}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(MusicControlNames, ALongFileNameIsCutTo255Characters) {
  host::HeadlessHost host;
  StartFreshConsole(host);
  InstallRecordingPlayer();
  music::StartModule(std::string(300, 'K'));
  // StartModule makes no Init call, so Play is at index 1.
  ASSERT_EQ(RecordedOps(), (Ops{"Volumes", "Play"}));
  EXPECT_EQ(RecordedCalls()[1].FileName, std::string(255, 'K'));
}

}  // namespace
}  // namespace music_test
