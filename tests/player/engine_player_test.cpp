// The engine player on the tecnoballz game's modules, rendered in virtual time: what a user
// would hear while it plays, while it ramps and after it stops.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <thread>

#include <libopenmpt/libopenmpt.hpp>

#include "host/headless/headless.h"
#include "music/module_player.h"
#include "player/capture_output.h"
#include "player/engine_player.h"
#include "player/mix_stage.h"
#include "player/sdl_output.h"
#include "pulse_server.h"
#include "support/rows.h"
#include "support/sound.h"
#include "support/temp_dir.h"
#include "volume_steps.h"

namespace player_test {
namespace {

using test_support::FrameAt;
using test_support::InTempDir;
using test_support::PeakFrom;
using test_support::PrintTo;
using test_support::Rms;
using test_support::Spectrum;
using test_support::SpectrumOf;
using test_support::TestModule;
using test_support::Tone;
using test_support::ToneModule;

constexpr double HighScoreSeconds = 69.12;  // high-score.mod, once through

class EnginePlayer : public InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    Start();
  }
  void TearDown() override {
    music::StopPlayer();
    InTempDir::TearDown();
  }

  // A fresh player in virtual time at 0 s, keeping what it renders.
  void Start() {
    Capture_.reset();
    Host_ = std::make_unique<host::HeadlessHost>();
    Capture_ = std::make_unique<player::CaptureOutput>(*Host_, player::CaptureOutput::Keep::Sound);
    player::InstallEnginePlayer(*Capture_);
    music::InitPlayer();
  }

  void At(double seconds) { Host_->SleepUntilUs(static_cast<uint64_t>(seconds * 1e6 + 0.5)); }

  static void Volumes(uint16_t v) { music::SetChannelVolumes(v, v, v, v); }

  static uint16_t Play(const std::filesystem::path& file, uint16_t device = 7,
                       uint16_t mixRate = 44000, uint16_t skipVolumeSlides = 0) {
    uint16_t status = 0xFFFF;
    music::PlayModuleFile(status, device, mixRate, skipVolumeSlides, music::RepeatForever,
                          file.string());
    return status;
  }

  // What was rendered up to now.
  std::vector<float> Heard() {
    Capture_->RenderUpToNow();
    const auto sound = Capture_->Captured();
    return {sound.begin(), sound.end()};
  }

  // The whole rendering of one play: the module from 0 s at full volume until `seconds`.
  std::vector<float> Render(const std::filesystem::path& file, double seconds, uint16_t device = 7,
                            uint16_t mixRate = 44000, uint16_t skipVolumeSlides = 0) {
    Start();
    Volumes(255);
    EXPECT_EQ(Play(file, device, mixRate, skipVolumeSlides), music::play_status::Playing);
    At(seconds);
    auto sound = Heard();
    music::StopPlayer();
    return sound;
  }

  std::unique_ptr<host::HeadlessHost> Host_;
  std::unique_ptr<player::CaptureOutput> Capture_;
};

double RmsDifference(const std::vector<float>& a, const std::vector<float>& b) {
  EXPECT_EQ(a.size(), b.size());
  double sum = 0.0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    sum += double(a[i] - b[i]) * (a[i] - b[i]);
  return std::sqrt(sum / double(std::max<size_t>(1, a.size())));
}

// The loudness in 50 ms windows from `from` for `seconds`.
std::vector<double> Envelope(const std::vector<float>& sound, double from, double seconds) {
  std::vector<double> envelope;
  for (double t = from; t + 0.05 <= from + seconds; t += 0.05)
    envelope.push_back(Rms(sound, t, t + 0.05));
  return envelope;
}

double Correlation(const std::vector<double>& a, const std::vector<double>& b) {
  const size_t n = std::min(a.size(), b.size());
  double ma = 0, mb = 0;
  for (size_t i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= double(n), mb /= double(n);
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return ab / std::sqrt(aa * bb);
}

TEST_F(EnginePlayer, PlaysFromThePlayOnAndIsSilentAfterTheStop) {
  REQUIRE_TEST_MODULES();
  At(0.1);
  Volumes(255);
  ASSERT_EQ(Play(TestModule("high-score.mod")), music::play_status::Playing);
  At(3.0);
  music::StopPlayer();
  At(4.0);
  const auto sound = Heard();
  ASSERT_EQ(sound.size(), 2 * FrameAt(4.0));
  EXPECT_EQ(Rms(sound, 0.0, 0.1), 0.0) << "nothing before the play";
  EXPECT_GT(Rms(sound, 0.5, 3.0), 0.02) << "music while it plays";
  EXPECT_EQ(PeakFrom(sound, 3.0 + 2.0 / player::CaptureRate), 0.0) << "silence after the stop";
}

TEST_F(EnginePlayer, ARampIsHeardStepByStepAtEachStepsLevel) {
  REQUIRE_TEST_MODULES();
  const auto module = TestModule("area3-game.mod");
  constexpr double RampAt = 2.0;
  constexpr double StepSeconds = 0.002;
  const double end = RampAt + 255 * StepSeconds + 0.05;
  const auto full = Render(module, end);

  Start();
  Volumes(255);
  ASSERT_EQ(Play(module), music::play_status::Playing);
  for (int v = 255; v >= 1; --v) {
    At(RampAt + (255 - v) * StepSeconds);
    Volumes(uint16_t(v));
  }
  At(end);
  const auto ramped = Heard();
  ASSERT_EQ(ramped.size(), full.size());
  EXPECT_EQ(RmsDifference(std::vector<float>(ramped.begin(), ramped.begin() + 2 * FrameAt(RampAt)),
                          std::vector<float>(full.begin(), full.begin() + 2 * FrameAt(RampAt))),
            0.0)
      << "the same music before the ramp";
  int checked = 0;
  for (int v = 255; v >= 1; --v) {
    // Each step is at its level from 0.7 ms after its call until the next one.
    const double from = RampAt + (255 - v) * StepSeconds + 0.0007;
    const double to = RampAt + (256 - v) * StepSeconds;
    const double reference = Rms(full, from, to);
    if (reference < 0.02) continue;
    const double want = reference * v / 256.0;
    EXPECT_NEAR(Rms(ramped, from, to), want, 0.03 * want + 0.005) << "volume " << v;
    ++checked;
  }
  EXPECT_GT(checked, 200) << "the module is loud enough for most of the steps";
}

TEST_F(EnginePlayer, VolumesStoredWhileIdleApplyToTheNextPlay) {
  REQUIRE_TEST_MODULES();
  const auto module = TestModule("area3-game.mod");
  const auto full = Render(module, 3.0);
  Start();
  Volumes(128);
  ASSERT_EQ(Play(module), music::play_status::Playing);
  At(3.0);
  const auto half = Heard();
  EXPECT_NEAR(Rms(half, 0.5, 3.0), 0.5 * Rms(full, 0.5, 3.0), 0.01);
}

// Each output starts the player at zero volumes, also when the last output went before it.
TEST_F(EnginePlayer, ANewOutputStartsAtZeroVolumes) {
  REQUIRE_TEST_MODULES();
  Volumes(255);
  Start();  // the output with those volumes goes, then the next is installed
  ASSERT_EQ(Play(TestModule("area3-game.mod")), music::play_status::Playing);
  At(1.0);
  Volumes(255);
  At(2.0);
  const auto sound = Heard();
  EXPECT_EQ(PeakFrom(std::span(sound).first(2 * FrameAt(1.0)), 0.0), 0.0)
      << "silent until the volumes are set";
  EXPECT_GT(Rms(sound, 1.5, 2.0), 0.02) << "music once they are";
}

TEST_F(EnginePlayer, UnequalVolumesQuietTheChannelsTurnedDown) {
  REQUIRE_TEST_MODULES();
  const auto module = TestModule("area3-game.mod");
  const double full = Rms(Render(module, 3.0), 0.5, 3.0);
  std::vector<double> levels;
  for (const std::array<uint16_t, 4> v :
       {std::array<uint16_t, 4>{255, 255, 0, 0}, std::array<uint16_t, 4>{0, 0, 255, 255}}) {
    Start();
    music::SetChannelVolumes(v[0], v[1], v[2], v[3]);
    ASSERT_EQ(Play(module), music::play_status::Playing);
    At(3.0);
    levels.push_back(Rms(Heard(), 0.5, 3.0));
    EXPECT_LT(levels.back(), full) << v[0] << " " << v[2];
  }
  // Each half of the channels is what it adds to the full mix.
  EXPECT_NEAR(levels[0] * levels[0] + levels[1] * levels[1], full * full, 0.2 * full * full);
  EXPECT_GT(levels[0], 0.005);
}

TEST_F(EnginePlayer, SkippingVolumeSlidesChangesAModuleThatHasThem) {
  REQUIRE_TEST_MODULES();
  const auto withSlides = TestModule("termigator_reg-zbb.mod");  // slides from the start
  const auto played = Render(withSlides, 20.0, 7, 22000, 0);
  const auto skipped = Render(withSlides, 20.0, 7, 22000, 1);
  EXPECT_GT(RmsDifference(played, skipped), 0.2 * Rms(played, 0.0, 20.0));
  const auto noSlides = TestModule("high-score.mod");  // no effect A at all
  EXPECT_EQ(RmsDifference(Render(noSlides, 5.0, 7, 22000, 0), Render(noSlides, 5.0, 7, 22000, 1)),
            0.0);
}

TEST_F(EnginePlayer, RepeatsFromTheFirstPositionPastTheSongsEnd) {
  REQUIRE_TEST_MODULES();
  // The file's own restart position (3 here) is not where a repeat goes.
  std::ifstream in(TestModule("high-score.mod"), std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  bytes[951] = 3;
  std::ofstream("restart3.mod", std::ios::binary)
      .write(bytes.data(), std::streamsize(bytes.size()));
  for (const std::filesystem::path& module :
       {TestModule("high-score.mod"), Dir_ / "restart3.mod"}) {
    const auto sound = Render(module, HighScoreSeconds + 5.0, 7, 11000);
    EXPECT_GT(Rms(sound, HighScoreSeconds + 0.5, HighScoreSeconds + 4.5), 0.02) << module;
    EXPECT_GT(Correlation(Envelope(sound, 0.2, 4.0), Envelope(sound, HighScoreSeconds + 0.2, 4.0)),
              0.95)
        << module;
  }
}

TEST_F(EnginePlayer, TheDisneyPlaysAtItsOwnRateWhateverTheMixRate) {
  REQUIRE_TEST_MODULES();
  const auto module = TestModule("high-score.mod");
  EXPECT_EQ(RmsDifference(Render(module, 2.0, 11, 10000), Render(module, 2.0, 11, 44000)), 0.0);
  EXPECT_GT(RmsDifference(Render(module, 2.0, 1, 10000), Render(module, 2.0, 1, 44000)), 0.001);
}

TEST_F(EnginePlayer, ASecondPlayWhilePlayingIsRefusedAndTheFirstPlaysOn) {
  REQUIRE_TEST_MODULES();
  Volumes(255);
  ASSERT_EQ(Play(TestModule("high-score.mod")), music::play_status::Playing);
  At(1.0);
  EXPECT_EQ(Play(TestModule("area3-game.mod")), music::play_status::AlreadyPlaying);
  EXPECT_EQ(Play("missing.mod"), music::play_status::AlreadyPlaying);
  At(2.0);
  const auto sound = Heard();
  const auto alone = Render(TestModule("high-score.mod"), 2.0);
  EXPECT_EQ(RmsDifference(sound, alone), 0.0);
}

TEST_F(EnginePlayer, StopWithNothingPlayingDoesNothing) {
  At(0.5);
  music::StopPlayer();
  music::StopPlayer();
  Volumes(100);
  At(1.0);
  const auto sound = Heard();
  EXPECT_EQ(sound.size(), 2 * FrameAt(1.0));
  EXPECT_EQ(PeakFrom(sound, 0.0), 0.0);
}

void WriteBytes(const std::string& name, const std::vector<char>& bytes) {
  std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<char> FileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST_F(EnginePlayer, FilesThatAreNotModsGiveStatus1AndLeaveThePlayerIdle) {
  REQUIRE_TEST_MODULES();
  const auto good = FileBytes(TestModule("high-score.mod"));
  WriteBytes("empty.mod", {});
  WriteBytes("cut.mod", std::vector<char>(good.begin(), good.end() - 1));
  WriteBytes("header.mod", std::vector<char>(good.begin(), good.begin() + 1084));
  std::mt19937 random(793);
  std::vector<char> garbage(64 * 1024);
  for (char& c : garbage) c = static_cast<char>(random());
  WriteBytes("garbage.mod", garbage);
  std::filesystem::create_directory("folder.mod");
  ASSERT_EQ(mkfifo("fifo.mod", 0600), 0);
  const std::vector<std::string> names = {
      "missing.mod",
      "empty.mod",
      "cut.mod",
      "header.mod",
      "garbage.mod",
      "folder.mod",
      "fifo.mod",
      "/dev/zero",
      TestModule("area1-game2.mod").string(),  // an XM
      "",
      TestModule("high-score.mod").string() + std::string(1, '\0') + ".txt"};
  for (const std::string& name : names) {
    Volumes(255);
    EXPECT_EQ(Play(name), music::play_status::NotAMod) << name;
  }
  At(1.0);
  EXPECT_EQ(PeakFrom(Heard(), 0.0), 0.0);
  EXPECT_EQ(Play(TestModule("high-score.mod")), music::play_status::Playing)
      << "nothing was left playing";
}

TEST_F(EnginePlayer, AFileTooLargeToHoldGivesStatus4) {
  { std::ofstream big("big.mod", std::ios::binary); }
  std::filesystem::resize_file("big.mod", 9u << 20);  // sparse: nothing is written
  EXPECT_EQ(Play("big.mod"), music::play_status::OutOfMemory);
  At(0.5);
  EXPECT_EQ(PeakFrom(Heard(), 0.0), 0.0);
}

void WriteToneModule(const std::string& name, Tone tone) {
  const std::vector<uint8_t> module = ToneModule(tone);
  WriteBytes(name, std::vector<char>(module.begin(), module.end()));
}

// 65536 frames of the left side from the first second on, when the tone is steady.
Spectrum SteadySpectrum(std::span<const float> sound, int rate) {
  return SpectrumOf(sound, rate, size_t(rate), 65536);
}

struct ImageCase {
  const char* Name;
  uint16_t Device;
  uint16_t MixRate;
  Tone Near;  // a tone towards the top of the device's band
};

class EnginePlayerImages : public EnginePlayer, public ::testing::WithParamInterface<ImageCase> {};

// Between the device's half rate and the output's, only images of the render rate can be.
TEST_P(EnginePlayerImages, AreFiftyDecibelsUnderTheTone) {
  const ImageCase& c = GetParam();
  WriteToneModule("tone.mod", c.Near);
  const Spectrum spectrum =
      SteadySpectrum(Render("tone.mod", 3.0, c.Device, c.MixRate), player::CaptureRate);
  const double half = player::DeviceSoundFor(c.Device, c.MixRate).RenderRate / 2.0;
  const double top = player::CaptureRate / 2.0;
  const double hz = spectrum.PeakHz(0, half);
  EXPECT_NEAR(hz, c.Near.Hz(), 20) << "the tone is the strongest line";
  const double tone = spectrum.PeakDb(0, half);
  EXPECT_LT(spectrum.PeakDb(half, top), tone - 50) << "the strongest image";
  EXPECT_LT(spectrum.EnergyDb(half, top), spectrum.EnergyDb(0, half) - 50) << "all of them";
}

INSTANTIATE_TEST_SUITE_P(Devices, EnginePlayerImages,
                         ::testing::Values(ImageCase{"Disney", 11, 10000, Tone{360, 4}},
                                           ImageCase{"SoundBlaster10000", 7, 10000, Tone{226, 4}}),
                         [](const auto& info) { return std::string(info.param.Name); });

// At 44000 the device's band is nearly the output's: its treble is what the engine renders.
TEST_F(EnginePlayer, AtTheHighestRateTheTrebleIsTheEnginesUpTo16Kilohertz) {
  for (const Tone tone : {Tone{428, 8}, Tone{226, 4}, Tone{113, 4}, Tone{75, 4}, Tone{71, 3}}) {
    WriteToneModule("tone.mod", tone);
    const Spectrum heard = SteadySpectrum(Render("tone.mod", 3.0, 7, 44000), player::CaptureRate);
    openmpt::module engine(FileBytes("tone.mod"));
    std::vector<float> alone(2 * 3 * 44000);
    engine.read_interleaved_stereo(44000, alone.size() / 2, alone.data());
    const Spectrum rendered = SteadySpectrum(alone, 44000);
    const double hz = rendered.PeakHz(0, 22000);
    EXPECT_NEAR(hz, tone.Hz(), 20);
    EXPECT_NEAR(heard.EnergyDb(hz - 20, hz + 20), rendered.EnergyDb(hz - 20, hz + 20), 0.5)
        << hz << " Hz";
  }
}

// SDL's device output, counting the frames its callback rendered. On a loaded machine the
// disk driver's file runs ahead of the wall clock or behind it, so the tests time and measure
// by these frames instead.
class CountedOutput : public player::SdlOutput {
 public:
  uint64_t Rendered() {
    const player::HeldOutput held(*this);
    return FramesOut();
  }
  // False if the callback has not rendered `frames` in all within a minute.
  bool WaitUntilRendered(uint64_t frames) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (Rendered() < frames) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
};

// One module's play, in the callback's frames: its music began by From and went on to To at
// least; from Stopped on the callback renders what follows the stop.
struct Span {
  uint64_t From, To, Stopped;
};

// The first frame with any sound in it, or the end.
size_t FirstSoundFrame(std::span<const float> sound) {
  const auto it = std::find_if(sound.begin(), sound.end(), [](float s) { return s != 0.0f; });
  return size_t(it - sound.begin()) / 2;
}

// The device output through SDL's disk driver, which writes what the device plays to a file:
// the paused device's silence, then every block the callback rendered.
class DeviceOutput : public EnginePlayer {
 protected:
  void SetUp() override {
    EnginePlayer::SetUp();
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", Raw().c_str(), 1);
  }
  void TearDown() override {
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    EnginePlayer::TearDown();
  }

  std::string Raw() const { return (Dir_ / "out.raw").string(); }

  static void StartDevice(player::SdlOutput& audio) {
    player::InstallEnginePlayer(audio);
    music::InitPlayer();
    Volumes(255);
    ASSERT_EQ(audio.Rate(), player::CaptureRate) << "the measures below count at this rate";
  }

  // What the device played, at its rate.
  std::vector<float> Played() const {
    const auto bytes = FileBytes(Raw());
    std::vector<float> sound(bytes.size() / sizeof(float));
    std::memcpy(sound.data(), bytes.data(), sound.size() * sizeof(float));
    return sound;
  }

  // The callback's blocks in what the device played: the last `frames`.
  static std::span<const float> FromTheCallback(const std::vector<float>& played, uint64_t frames) {
    return std::span(played).last(std::min(played.size(), size_t(2 * frames)));
  }

  // Plays until the callback has rendered `seconds` of the module, then stops it.
  static Span PlayFor(CountedOutput& audio, const char* module, double seconds) {
    EXPECT_EQ(Play(TestModule(module)), music::play_status::Playing);
    Span span{};
    span.From = audio.Rendered();
    EXPECT_TRUE(audio.WaitUntilRendered(span.From + FrameAt(seconds))) << "the callback stalled";
    span.To = audio.Rendered();
    music::StopPlayer();
    span.Stopped = audio.Rendered();
    return span;
  }
};

// The callback renders the music; after the stop the output plays silence until it closes.
TEST_F(DeviceOutput, PlaysThroughTheCallbackSilenceAfterTheStopNothingAfterTheClose) {
  REQUIRE_TEST_MODULES();
  CountedOutput audio;
  StartDevice(audio);
  const Span play = PlayFor(audio, "area3-game.mod", 0.4);  // loud from its first note
  EXPECT_TRUE(audio.WaitUntilRendered(play.Stopped + FrameAt(0.3)))
      << "the output went on after the stop";
  audio.Close();
  const auto played = Played();
  ASSERT_GE(played.size(), 2 * audio.Rendered()) << "every block the callback rendered played";
  const auto sound = FromTheCallback(played, audio.Rendered());
  const size_t music = FirstSoundFrame(sound);
  EXPECT_LT(music, play.From + FrameAt(0.01)) << "the music began with the play";
  EXPECT_GT(Rms(sound.subspan(2 * music), 0.05, 0.35), 0.02) << "music while it plays";
  const double stop = double(play.To) / player::CaptureRate;
  EXPECT_GT(Rms(sound, stop - 0.05, stop), 0.005) << "music up to the stop";
  // The stop is heard at its own time, after what the callback had rendered ahead: within two
  // of its 40 ms periods.
  EXPECT_EQ(PeakFrom(sound.subspan(2 * play.Stopped), 0.08), 0.0) << "silence after the stop";
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(Played().size(), played.size()) << "nothing after the close";
}

// Between two modules the output stays open: a reopen would start the file again.
TEST_F(DeviceOutput, OneOutputForTheRunTheSecondModuleFollowsTheFirst) {
  REQUIRE_TEST_MODULES();
  CountedOutput audio;
  StartDevice(audio);
  const Span first = PlayFor(audio, "high-score.mod", 0.3);
  PlayFor(audio, "area3-game.mod", 0.3);
  audio.Close();
  const auto played = Played();
  ASSERT_GE(played.size(), 2 * audio.Rendered())
      << "every block the callback rendered is in the file";
  const auto sound = FromTheCallback(played, audio.Rendered());
  const auto firstModule = sound.subspan(2 * FirstSoundFrame(sound));
  EXPECT_GT(Rms(firstModule, 0.05, 0.25), 0.005) << "the first module";
  const auto afterTheFirst = sound.subspan(2 * first.Stopped);
  const auto secondModule = afterTheFirst.subspan(2 * FirstSoundFrame(afterTheFirst));
  EXPECT_GT(Rms(secondModule, 0.05, 0.25), 0.005) << "the second module";
}

// The SDL output on a PulseAudio server of the test's own, heard from its null sink.
class PulseOutput : public EnginePlayer {
 protected:
  void SetUp() override {
    EnginePlayer::SetUp();
    const std::string notStarted = Server_.Start(Dir_);
    if (!notStarted.empty()) GTEST_SKIP() << notStarted;
    ASSERT_TRUE(Server_.StartRecording(Dir_ / "sink.raw")) << "parec records the sink";
  }
  // The recorder stops before the test's folder goes.
  void TearDown() override {
    Server_.StopRecording();
    EnginePlayer::TearDown();
  }

  PulseServer Server_;
};

// The runs of exact silence at least `frames` long from frame `from` to frame `to`, each as
// its first frame and its length.
std::vector<std::pair<size_t, size_t>> SilentRuns(std::span<const float> sound, size_t from,
                                                  size_t to, size_t frames) {
  std::vector<std::pair<size_t, size_t>> runs;
  size_t run = 0;
  for (size_t f = from; f < std::min(to, sound.size() / 2); ++f) {
    if (sound[2 * f] == 0 && sound[2 * f + 1] == 0) {
      ++run;
      continue;
    }
    if (run >= frames) runs.push_back({f - run, run});
    run = 0;
  }
  return runs;
}

std::string Listed(const std::vector<std::pair<size_t, size_t>>& runs) {
  std::string text;
  for (const auto& [at, length] : runs)
    text += std::to_string(double(at) / player::CaptureRate) +
            " s: " + std::to_string(1000.0 * double(length) / player::CaptureRate) + " ms\n";
  return text;
}

// A 5 ms buffer left holes of 1-7 ms on a sound server several times in 8 s.
TEST_F(PulseOutput, AMinuteOfMusicWithNoGap) {
  REQUIRE_TEST_MODULES();
  const auto module = TestModule("area3-game.mod");
  constexpr double Seconds = 60;
  constexpr size_t Millisecond = player::CaptureRate / 1000;
  const auto alone = Render(module, Seconds, 7, 10000);
  ASSERT_EQ(SilentRuns(alone, FirstSoundFrame(alone), FrameAt(Seconds), Millisecond).size(), 0u)
      << "the music has no silence of its own that long";

  player::SdlOutput audio;
  player::InstallEnginePlayer(audio);
  music::InitPlayer();
  Volumes(255);
  ASSERT_EQ(Play(module, 7, 10000), music::play_status::Playing);
  const auto played = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(Seconds));
  const auto streams = PulseServer::PlaybackStreams();
  const auto stopped = std::chrono::steady_clock::now();
  music::StopPlayer();
  audio.Close();
  const auto heard = Server_.StopRecording();
  EXPECT_EQ(streams.size(), 1u) << "the music played on the server";
  const size_t first = FirstSoundFrame(heard);
  const size_t last = first + FrameAt(Seconds - 0.1);
  ASSERT_GT(heard.size() / 2, last) << "a whole minute was heard";
  const auto gaps = SilentRuns(heard, first, last, Millisecond);
  EXPECT_EQ(gaps.size(), 0u) << Listed(gaps);
  // The close let what was rendered play out: the music is heard from the play to the stop.
  // (The first play starts the stream at once; the stop, like every later change, goes a
  // block ahead: up to 40 ms more.)
  size_t end = heard.size() / 2;
  while (end > first && heard[2 * end - 2] == 0 && heard[2 * end - 1] == 0) --end;
  const double heardFor = double(end - first) / player::CaptureRate;
  const double playedFor = std::chrono::duration<double>(stopped - played).count();
  EXPECT_GT(heardFor, playedFor - 0.01);
  EXPECT_LT(heardFor, playedFor + 0.05);
}

// A call made at its time from the start, on the real output and again in virtual time. A
// play takes effect at its end, once the module is loaded.
struct TimedCall {
  double Seconds;
  std::function<void()> Do;
  bool AtItsEnd = false;
};

// The hand-over as the music control makes it: the first module ramped down, stopped, the
// second started and stepped to 254. On the server the output stays open through it, and
// the silence between the two is what a perfect output would have played at the same times.
TEST_F(PulseOutput, TheHandOverKeepsTheStreamAndAddsNoSilence) {
  REQUIRE_TEST_MODULES();
  const auto first = TestModule("area3-game.mod");
  const auto second = TestModule("gardien-go.mod");
  std::vector<std::string> streamsBefore, streamsAfter;
  std::vector<TimedCall> calls = {
      {0.0, [] { Volumes(255); }},
      {0.0, [&] { EXPECT_EQ(Play(first), music::play_status::Playing); }, true}};
  constexpr double RampAt = 1.0;
  for (int v = 255; v >= 1; --v)
    calls.push_back({RampAt + (255 - v) * 0.002, [v] { Volumes(uint16_t(v)); }});
  constexpr double HandOverAt = RampAt + 0.510;
  calls.push_back({HandOverAt, [] {
                     music::StopPlayer();
                     music::InitPlayer();
                     Volumes(255);
                   }});
  calls.push_back(
      {HandOverAt, [&] { EXPECT_EQ(Play(second), music::play_status::Playing); }, true});
  calls.push_back({HandOverAt + 0.002, [] { Volumes(254); }});
  calls.push_back({HandOverAt + 1.0, [] {}});

  using Clock = std::chrono::steady_clock;
  player::SdlOutput audio;
  player::InstallEnginePlayer(audio);
  music::InitPlayer();
  const Clock::time_point start = Clock::now();
  std::vector<double> madeAt;
  auto now = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  streamsBefore = {};
  for (const TimedCall& call : calls) {
    std::this_thread::sleep_until(start + std::chrono::duration<double>(call.Seconds));
    if (call.Seconds == HandOverAt && streamsBefore.empty())
      streamsBefore = PulseServer::PlaybackStreams();
    madeAt.push_back(now());
    call.Do();
    if (call.AtItsEnd) madeAt.back() = now();
  }
  streamsAfter = PulseServer::PlaybackStreams();
  music::StopPlayer();
  audio.Close();
  const auto heard = Server_.StopRecording();
  EXPECT_EQ(streamsBefore.size(), 1u);
  EXPECT_EQ(streamsAfter, streamsBefore) << "the same stream plays on: no reopen";

  Start();
  for (size_t i = 0; i < calls.size(); ++i) {
    At(madeAt[i]);
    calls[i].Do();
  }
  const auto perfect = Heard();
  // The longest silence around the hand-over in each, the server's by its own latency.
  const size_t latency = FirstSoundFrame(heard) - FirstSoundFrame(perfect);
  auto longest = [](std::span<const float> sound, size_t from) {
    size_t most = 0;
    for (const auto& run : SilentRuns(sound, from, from + FrameAt(0.5), 1))
      most = std::max(most, run.second);
    return double(most) / player::CaptureRate;
  };
  const size_t from = FrameAt(HandOverAt - 0.2);
  // Within what a loaded machine does to the calls' times; a reopen added 9-23 ms.
  EXPECT_NEAR(longest(heard, from + latency), longest(perfect, from), 0.008);
  EXPECT_GT(longest(perfect, from), 0.0) << "the music's own silence, with the load between";
}

// With the device's 40 ms of buffer, each of a series of 2 ms steps still lands at its own
// time in what the server played, within half a step.
TEST_F(PulseOutput, VolumeStepsKeepTheirPlaceInTheOutput) {
  WriteToneModule("tone.mod", Tone{113, 4});  // 7.8 kHz: six frames a cycle
  player::SdlOutput audio;
  player::InstallEnginePlayer(audio);
  music::InitPlayer();
  Volumes(HighVolume);
  ASSERT_EQ(Play("tone.mod"), music::play_status::Playing);
  // The output's clock has found the device's pace by then.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const StepCalls calls = MakeVolumeSteps(100, audio.Rate());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  music::StopPlayer();
  audio.Close();
  double pace = 0;
  const std::vector<double> errors =
      StepPlacementErrors(Server_.StopRecording(), calls, audio.Rate(), &pace);
  EXPECT_NEAR(pace, 1.0, 0.05) << "frames played a frame's time";
  EXPECT_GT(errors.size(), 50u) << "steps whose call has a sure time";
  for (size_t i = 0; i < errors.size(); ++i)
    EXPECT_LE(std::fabs(errors[i]), 1e-3 * audio.Rate()) << "step " << i;
}

// The threads of this process now.
size_t ThreadCount() {
  const std::filesystem::directory_iterator tasks("/proc/self/task");
  return size_t(std::distance(begin(tasks), end(tasks)));
}

// Once the threads of this process are back to `threads`, whether that came within 2 s.
bool ThreadsBackTo(size_t threads) {
  for (int tries = 0; tries < 200 && ThreadCount() > threads; ++tries)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ThreadCount() == threads;
}

// The first sound from `from` on and how long it lasted until 10 ms of silence, in seconds.
std::pair<double, double> SoundAfter(std::span<const float> sound, double from) {
  const size_t frames = sound.size() / 2;
  const size_t start = FrameAt(from) + FirstSoundFrame(sound.subspan(2 * FrameAt(from)));
  size_t end = start;
  for (size_t f = start; f < frames && f < end + FrameAt(0.01); ++f)
    if (sound[2 * f] != 0 || sound[2 * f + 1] != 0) end = f + 1;
  return {double(start) / player::CaptureRate, double(end - start) / player::CaptureRate};
}

// While no sound is wanted nothing of the device is open: no stream on the server and no
// thread (a paused device's woke every period, the whole run after No Sound). The bell opens
// the output for its beep and closes it once the beep has played out in full; a play opens
// it for the rest of the run, and a beep over the music leaves it open.
TEST_F(PulseOutput, OpenOnlyWhileSoundIsWanted) {
  REQUIRE_TEST_MODULES();
  const size_t threads = ThreadCount();
  player::SdlOutput audio;
  player::InstallEnginePlayer(audio);
  music::InitPlayer();
  Volumes(255);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(PulseServer::PlaybackStreams().empty()) << "no stream while no sound is wanted";
  EXPECT_EQ(ThreadCount(), threads) << "no thread while no sound is wanted";

  audio.Beep();
  EXPECT_EQ(PulseServer::PlaybackStreams().size(), 1u) << "the bell opened the output";
  EXPECT_TRUE(ThreadsBackTo(threads)) << "the output closed after the beep";
  EXPECT_TRUE(PulseServer::PlaybackStreams().empty()) << "no stream after the beep";
  const auto beeped = Server_.StopRecording();
  const auto [beepAt, beepFor] = SoundAfter(beeped, 0);
  EXPECT_NEAR(beepFor, 0.1, 0.002) << "the beep played out in full before the close";
  EXPECT_NEAR(Rms(beeped, beepAt, beepAt + 0.1), 0.25, 0.01)
      << "a square at a quarter of full scale";
  EXPECT_EQ(PeakFrom(beeped, beepAt + 0.1), 0.0) << "nothing after the beep";

  ASSERT_TRUE(Server_.StartRecording(Dir_ / "music.raw"));
  ASSERT_EQ(Play(TestModule("area3-game.mod")), music::play_status::Playing);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  audio.Beep();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(PulseServer::PlaybackStreams().size(), 1u) << "the music keeps its output";
  music::StopPlayer();
  audio.Close();
  const auto heard = Server_.StopRecording();
  const auto [musicAt, musicFor] = SoundAfter(heard, 0);
  EXPECT_GT(musicFor, 0.9) << "the music plays on through the beep and after it";
  EXPECT_GT(Rms(heard, musicAt + 0.6, musicAt + 0.9), 0.02) << "music after the beep";
}

bool DefaultHandler(int signal) {
  struct sigaction action {};
  sigaction(signal, nullptr, &action);
  return action.sa_handler == SIG_DFL;
}

TEST_F(DeviceOutput, LeavesTheTerminationSignalsToTheHost) {
  REQUIRE_TEST_MODULES();
  ASSERT_TRUE(DefaultHandler(SIGINT) && DefaultHandler(SIGTERM)) << "the test's own start";
  player::SdlOutput audio;
  player::InstallEnginePlayer(audio);
  music::InitPlayer();
  Volumes(255);
  EXPECT_EQ(Play(TestModule("high-score.mod")), music::play_status::Playing);
  EXPECT_TRUE(DefaultHandler(SIGINT));
  EXPECT_TRUE(DefaultHandler(SIGTERM));
  music::StopPlayer();
}

// SDL's dummy driver takes the device's place, and its callback renders in real time.
TEST_F(EnginePlayer, WithoutAnAudioDeviceTheDeviceOutputStillPlays) {
  REQUIRE_TEST_MODULES();
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  CountedOutput audio;
  player::InstallEnginePlayer(audio);
  music::InitPlayer();
  Volumes(255);
  EXPECT_EQ(Play(TestModule("high-score.mod")), music::play_status::Playing);
  EXPECT_TRUE(audio.WaitUntilRendered(audio.Rendered() + FrameAt(0.2))) << "the callback ran";
  EXPECT_EQ(Play(TestModule("high-score.mod")), music::play_status::AlreadyPlaying);
  music::StopPlayer();
  EXPECT_EQ(Play(TestModule("high-score.mod")), music::play_status::Playing);
  music::StopPlayer();
  audio.Close();
  unsetenv("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace player_test
