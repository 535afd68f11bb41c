// The whole program on the headless host with its sound rendered in virtual time: silence on
// the menu, the first module in the intro, the fade at the hand-over, the second module
// after it, silence at the end.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "app/program.h"
#include "music/module_player.h"
#include "music_test_support.h"
#include "player/capture_output.h"
#include "player/engine_player.h"

namespace music_test {
namespace {

constexpr uint64_t EnterMs = 1000;
constexpr double EnterSeconds = EnterMs / 1000.0;
constexpr uint64_t IntroKeyMs = 4000;
// The file menu has faded in by then; Esc puts its bar on Exit and Enter chooses it. The
// capture renders every virtual second, so the session stays short.
constexpr uint64_t ExitMs = 6000;
constexpr double HandOverRampSeconds = 0.510;
// A script that fails to end the program ends it here with a break, not at the host's
// default ten minutes of captured sound.
constexpr uint64_t SessionLimitMs = 20'000;

// After the device menu: a key ends the intro, then Exit ends the browser.
const std::vector<host::HeadlessHost::ScriptedKey> IntroThenExit = {
    {IntroKeyMs, host::CharKey(' ')}, {ExitMs, keys::Esc}, {ExitMs + KeyGapMs, keys::Enter}};

// Records when the intro's fade-out reached black, and whether any sound was still to come
// when the host was restored.
class ListeningHost : public host::HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;

  void Restore(std::string_view reportLine) override {
    RestoredAtUs = NowUs();
    // Anything still playing now would be heard in the next half second.
    SleepUntilUs(NowUs() + 500'000);
    Capture->RenderUpToNow();
    HeardAfterRestore = PeakFrom(Capture->Captured(), RestoredAtUs / 1e6 + 1e-4);
    HeadlessHost::Restore(reportLine);
  }

  player::CaptureOutput* Capture = nullptr;
  uint64_t RestoredAtUs = 0;
  double HeardAfterRestore = -1;
};

class ProgramMusic : public InTempDir {
 protected:
  // Runs the program with the menu keys typed just before EnterMs and Enter at EnterMs.
  int Run(std::vector<host::Key> menuKeys, std::vector<host::HeadlessHost::ScriptedKey> later) {
    std::vector<host::HeadlessHost::ScriptedKey> script;
    for (size_t i = 0; i < menuKeys.size(); ++i)
      script.push_back({EnterMs - (menuKeys.size() - i) * KeyGapMs, menuKeys[i]});
    script.push_back({EnterMs, keys::Enter});
    script.insert(script.end(), later.begin(), later.end());
    Host_ = std::make_unique<ListeningHost>(script, SessionLimitMs);
    Host_->OnPresent = [this](const host::HeadlessHost& h) {
      const auto& p = h.ShownPalette();
      const uint64_t now = Host_->NowUs();
      if (!BlackAtUs_ && now > IntroKeyMs * 1000 &&
          std::all_of(p.begin(), p.end(), [](uint8_t c) { return c == 0; }))
        BlackAtUs_ = now;
    };
    player::CaptureOutput capture(*Host_, player::CaptureOutput::Keep::Sound);
    Host_->Capture = &capture;
    player::InstallEnginePlayer(capture);
    const int exitCode = app::RunProgram(*Host_);
    Host_->Capture = nullptr;
    const auto sound = capture.Captured();
    Sound_.assign(sound.begin(), sound.end());
    return exitCode;
  }

  // Where the capture plays `module` from its start on, searched near `aroundSeconds`: the
  // first frames of a play as the hand-over makes it (full volume, 254 after 2 ms) are the
  // same wherever it starts.
  std::optional<double> FindStartOf(const std::string& module, double aroundSeconds) {
    host::HeadlessHost alone;
    player::CaptureOutput capture(alone, player::CaptureOutput::Keep::Sound);
    player::InstallEnginePlayer(capture);
    music::SetChannelVolumes(255, 255, 255, 255);
    uint16_t status = 0xFFFF;
    music::PlayModuleFile(status, 7, 10000, 0, music::RepeatForever, module);
    EXPECT_EQ(status, music::play_status::Playing);
    alone.SleepUntilUs(2'000);
    music::SetChannelVolumes(254, 254, 254, 254);
    alone.SleepUntilUs(20'000);
    capture.RenderUpToNow();
    const auto start = capture.Captured();
    music::StopPlayer();
    constexpr size_t Frames = 960;  // 20 ms
    EXPECT_GT(Rms(start, 0.0, double(Frames) / player::CaptureRate), 0.02);
    const size_t first = FrameAt(std::max(0.0, aroundSeconds - 0.05));
    const size_t last = std::min(Sound_.size() / 2 - Frames, FrameAt(aroundSeconds + 0.05));
    for (size_t at = first; at < last; ++at) {
      if (std::equal(start.begin(), start.begin() + 2 * Frames, Sound_.begin() + 2 * at))
        return double(at) / player::CaptureRate;
    }
    return std::nullopt;
  }

  std::unique_ptr<ListeningHost> Host_;
  std::optional<uint64_t> BlackAtUs_;
  std::vector<float> Sound_;
};

TEST_F(ProgramMusic, IntroMusicFadesAtTheHandOverTheSecondModuleFollowsSilenceAtTheEnd) {
  REQUIRE_TEST_MODULES();
  CopyModule("area3-game.mod", "KOV1.DAT");
  CopyModule("gardien-go.mod", "KOV2.DAT");
  const int exitCode = Run({keys::Down, keys::Down, keys::Down}, IntroThenExit);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(
      PeakFrom(std::vector<float>(Sound_.begin(), Sound_.begin() + 2 * FrameAt(EnterSeconds)), 0.0),
      0.0)
      << "nothing on the menu";
  EXPECT_GT(Rms(Sound_, EnterSeconds + 0.5, IntroKeyMs / 1000.0), 0.05) << "music in the intro";

  ASSERT_TRUE(BlackAtUs_) << "the intro faded out";
  const double black = *BlackAtUs_ / 1e6;
  const auto second = FindStartOf("KOV2.DAT", black + HandOverRampSeconds);
  ASSERT_TRUE(second) << "the second module starts once the first has faded";
  const double rampStart = *second - HandOverRampSeconds;
  EXPECT_NEAR(rampStart, black, 0.01);
  const double early = Rms(Sound_, rampStart, rampStart + 0.05);
  const double late = Rms(Sound_, *second - 0.05, *second);
  EXPECT_GT(early, 0.05);
  EXPECT_LT(late, 0.2 * early) << "the ramp has faded the first module down";
  EXPECT_GT(Rms(Sound_, *second, *second + 0.05), 0.05) << "the second module at full volume";

  EXPECT_EQ(Host_->HeardAfterRestore, 0.0) << "the music stopped before the host was restored";
}

TEST_F(ProgramMusic, NoSoundIsSilentThroughout) {
  REQUIRE_TEST_MODULES();
  CopyModule("area3-game.mod", "KOV1.DAT");
  CopyModule("gardien-go.mod", "KOV2.DAT");
  EXPECT_EQ(Run({}, IntroThenExit), 0);
  EXPECT_GT(Sound_.size(), 2 * FrameAt(IntroKeyMs / 1000.0));
  EXPECT_EQ(PeakFrom(Sound_, 0.0), 0.0);
  EXPECT_EQ(Host_->HeardAfterRestore, 0.0);
}

TEST_F(ProgramMusic, AMissingFirstModuleLeavesTheIntroSilentAndTheSecondStillPlays) {
  REQUIRE_TEST_MODULES();
  CopyModule("gardien-go.mod", "KOV2.DAT");
  EXPECT_EQ(Run({keys::Down, keys::Down, keys::Down}, IntroThenExit), 0);
  ASSERT_TRUE(BlackAtUs_);
  const double black = *BlackAtUs_ / 1e6;
  EXPECT_EQ(Rms(Sound_, 0.0, black), 0.0);
  EXPECT_TRUE(FindStartOf("KOV2.DAT", black + HandOverRampSeconds));
  EXPECT_EQ(Host_->HeardAfterRestore, 0.0);
}

TEST_F(ProgramMusic, ABreakInTheIntroStopsTheMusicBeforeTheHostIsRestored) {
  REQUIRE_TEST_MODULES();
  CopyModule("area3-game.mod", "KOV1.DAT");
  EXPECT_EQ(Run({keys::Down, keys::Down, keys::Down}, {{3000, host::BreakKey()}}), 255);
  EXPECT_GT(Rms(Sound_, EnterSeconds + 0.5, 3.0), 0.05) << "music until the break";
  EXPECT_LT(Host_->RestoredAtUs, 3'100'000u);
  EXPECT_EQ(Host_->HeardAfterRestore, 0.0);
}

}  // namespace
}  // namespace music_test
