// The mix stage on made-up sources: gain, device character, the reconstruction low-pass.

#include "player/mix_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/rows.h"
#include "support/sound.h"

namespace player_test {
namespace {

using test_support::PrintTo;

using test_support::MixedToneSpectrum;
using test_support::Spectrum;
using test_support::ToneDb;
using test_support::ToneSource;

// A source of one stereo frame, repeated; counts the frames it gave.
struct SteadySource {
  float Left = 0.3f;
  float Right = 0.3f;
  size_t Given = 0;
  size_t operator()(float* buffer, size_t frames) {
    for (size_t i = 0; i < frames; ++i) buffer[2 * i] = Left, buffer[2 * i + 1] = Right;
    Given += frames;
    return frames;
  }
};

template <typename Source>
std::vector<float> MixFrames(player::MixStage& stage, size_t frames, Source& source,
                             uint64_t firstFrame = 0) {
  std::vector<float> out(frames * 2);
  player::Mix(stage, out, firstFrame, std::ref(source));
  return out;
}

struct LevelCase {
  const char* Name;
  uint16_t Device;
  float Left, Right, Gain;
  float WantLeft, WantRight;
};

class MixStageLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(MixStageLevels, GainThenTheDevicesLevels) {
  const LevelCase& c = GetParam();
  player::DeviceSound sound = player::DeviceSoundFor(c.Device, 10000);
  player::MixStage stage;
  // Output at the render rate: one render frame per output frame.
  player::StartMixStage(stage, sound, sound.RenderRate, c.Gain);
  SteadySource source{c.Left, c.Right};
  const auto out = MixFrames(stage, 256, source);
  // The first output frame is centred half the filter's length before the first render
  // frame: next to nothing of it is heard yet.
  EXPECT_NEAR(out[0], 0.0f, 1e-4);
  // Once the reconstruction filter is full, a steady level comes through as it is.
  ASSERT_LT(stage.Taps, 255);
  EXPECT_NEAR(out[2 * 255], c.WantLeft, 1e-6);
  EXPECT_NEAR(out[2 * 255 + 1], c.WantRight, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, MixStageLevels,
    ::testing::Values(
        // Sound Blaster: stereo, 8 bits: 0.3 is level 38 of 128.
        LevelCase{"SoundBlaster", 7, 0.3f, -0.2f, 1.0f, 38 / 128.0f, -26 / 128.0f},
        LevelCase{"SoundBlasterHalfGain", 7, 0.3f, -0.2f, 0.5f, 19 / 128.0f, -13 / 128.0f},
        // The parallel-port devices are mono.
        LevelCase{"Dac", 1, 0.5f, -0.5f, 1.0f, 0.0f, 0.0f},
        LevelCase{"DacOneSide", 1, 0.5f, 0.0f, 1.0f, 32 / 128.0f, 32 / 128.0f},
        LevelCase{"Disney", 11, 0.3f, 0.3f, 1.0f, 38 / 128.0f, 38 / 128.0f},
        // The speaker has 64 levels: 0.3 is level 10 of 32.
        LevelCase{"Speaker", 0, 0.3f, 0.3f, 1.0f, 10 / 32.0f, 10 / 32.0f},
        LevelCase{"ClippedAtTheTop", 7, 1.5f, -1.5f, 1.0f, 127 / 128.0f, -1.0f},
        LevelCase{"BelowTheLowestLevel", 7, 0.003f, 0.003f, 1.0f, 0.0f, 0.0f}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(MixStage, RenderRatesFollowTheDevice) {
  EXPECT_EQ(player::DeviceSoundFor(7, 22000).RenderRate, 22000);
  EXPECT_EQ(player::DeviceSoundFor(1, 5000).RenderRate, 5000);
  EXPECT_EQ(player::DeviceSoundFor(0, 44000).RenderRate, 44000);
  // The Disney Sound Source has its own clock.
  EXPECT_EQ(player::DeviceSoundFor(11, 5000).RenderRate, 7000);
  EXPECT_EQ(player::DeviceSoundFor(11, 44000).RenderRate, 7000);
  EXPECT_FALSE(player::DeviceSoundFor(7, 10000).Mono);
}

TEST(MixStage, ResamplesTheRenderRateToTheOutputRate) {
  for (int rate : {5000, 10000, 44000}) {
    player::MixStage stage;
    player::StartMixStage(stage, player::DeviceSoundFor(7, uint16_t(rate)), 48000, 1.0f);
    SteadySource source;
    MixFrames(stage, 48000, source);
    // One second of output takes one second of rendering, give or take a source chunk.
    EXPECT_NEAR(double(source.Given), rate, double(player::SourceChunkFrames)) << rate;
  }
}

struct BandCase {
  const char* Name;
  uint16_t Device;
  uint16_t MixRate;
  int OutputRate;
  double ToneHz;
};

class MixStageBands : public ::testing::TestWithParam<BandCase> {};

// What the straight line between render frames left: images of the render rate about 10 dB
// under a tone near the top of the device's band.
TEST_P(MixStageBands, ImagesAboveTheDevicesHalfRateAreFiftyDecibelsDown) {
  const BandCase& c = GetParam();
  const Spectrum spectrum = MixedToneSpectrum(c.Device, c.MixRate, c.OutputRate, c.ToneHz);
  const double half = player::DeviceSoundFor(c.Device, c.MixRate).RenderRate / 2.0;
  const double top = c.OutputRate / 2.0;
  EXPECT_LT(spectrum.PeakDb(half, top), spectrum.PeakDb(0, half) - 50) << "the strongest image";
  EXPECT_LT(spectrum.EnergyDb(half, top), spectrum.EnergyDb(0, half) - 50) << "all of them";
  // The tone itself comes through at its level, the device's steps with it.
  EXPECT_NEAR(spectrum.EnergyDb(c.ToneHz - 20, c.ToneHz + 20), ToneDb, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Devices, MixStageBands,
                         ::testing::Values(BandCase{"Disney", 11, 10000, 48000, 2500},
                                           BandCase{"SoundBlaster10000", 7, 10000, 48000, 4000},
                                           BandCase{"SoundBlaster10000At44100", 7, 10000, 44100,
                                                    4000},
                                           BandCase{"Dac5000", 1, 5000, 48000, 2000},
                                           BandCase{"Speaker22000", 0, 22000, 44100, 9000},
                                           BandCase{"SoundBlaster44000", 7, 44000, 48000, 18000}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(MixStage, AtTheHighestRateTheTrebleIsKeptUpTo16Kilohertz) {
  for (const int outputRate : {48000, 44100}) {
    for (const double hz : {1000.0, 4000.0, 8000.0, 12000.0, 16000.0}) {
      const Spectrum spectrum = MixedToneSpectrum(7, 44000, outputRate, hz);
      EXPECT_NEAR(spectrum.EnergyDb(hz - 20, hz + 20), ToneDb, 0.5)
          << hz << " Hz at " << outputRate;
    }
  }
}

// An output slower than the render rate takes the low-pass down to its own half: a tone above
// it does not fold back into the band.
TEST(MixStage, AnOutputSlowerThanTheRenderRateHasNoAliases) {
  const Spectrum spectrum = MixedToneSpectrum(7, 44000, 22050, 15000);
  const double alias = 22050 - 15000;
  EXPECT_LT(spectrum.EnergyDb(alias - 20, alias + 20), ToneDb - 50);
}

TEST(MixStage, BlocksOfAnySizeGiveTheSameSound) {
  player::MixStage whole, pieces;
  const player::DeviceSound sound = player::DeviceSoundFor(11, 10000);
  player::StartMixStage(whole, sound, 44100, 1.0f);
  player::StartMixStage(pieces, sound, 44100, 1.0f);
  ToneSource wholeSource{1234, sound.RenderRate}, piecesSource{1234, sound.RenderRate};
  const auto expected = MixFrames(whole, 5000, wholeSource);
  std::vector<float> got;
  for (size_t frames = 1; got.size() < expected.size(); frames = frames * 3 + 1) {
    const size_t take = std::min(frames, (expected.size() - got.size()) / 2);
    const auto block = MixFrames(pieces, take, piecesSource, got.size() / 2);
    got.insert(got.end(), block.begin(), block.end());
  }
  EXPECT_EQ(got, expected);
}

TEST(MixStage, AGainChangeIsReachedWithinHalfAMillisecondOfItsFrame) {
  player::MixStage stage;
  const player::DeviceSound sound = player::DeviceSoundFor(7, 44000);
  player::StartMixStage(stage, sound, sound.RenderRate, 1.0f);
  SteadySource source{0.5f, 0.5f};
  constexpr uint64_t ChangeAt = 1000;
  player::ScheduleGain(stage, 0.25f, ChangeAt);
  const auto out = MixFrames(stage, 2000, source);
  // Untouched before the change, then sliding without a jump, then at its level. The
  // reconstruction filter delays the music and its volume alike, by half its length.
  const size_t delay = size_t(stage.Taps / 2);
  EXPECT_NEAR(out[2 * (ChangeAt - 1)], 64 / 128.0f, 1e-6);
  const size_t slide = 22;  // 0.5 ms at 44 kHz
  const size_t settled = ChangeAt + slide + size_t(stage.Taps);
  EXPECT_NEAR(out[2 * settled], 16 / 128.0f, 1e-6);
  for (size_t f = ChangeAt - 1; f < settled; ++f) {
    EXPECT_LE(std::fabs(out[2 * f] - out[2 * (f + 1)]), 3 / 128.0f) << "no click at " << f;
    EXPECT_LE(out[2 * (f + 1)], 64.5f / 128) << f;
    EXPECT_GE(out[2 * (f + 1)], 15.5f / 128) << f;
  }
  // Half-way down in the middle of the slide.
  size_t halfway = ChangeAt;
  while (out[2 * halfway] > 40 / 128.0f) ++halfway;
  EXPECT_NEAR(double(halfway), double(ChangeAt + delay + slide / 2), 2.0);
}

TEST(MixStage, ChangesApplyInOrderAtTheirOwnFrames) {
  player::MixStage stage;
  const player::DeviceSound sound = player::DeviceSoundFor(7, 10000);
  player::StartMixStage(stage, sound, sound.RenderRate, 1.0f);
  SteadySource source{0.5f, 0.5f};
  player::ScheduleGain(stage, 0.5f, 100);
  player::ScheduleGain(stage, 0.25f, 200);
  const auto out = MixFrames(stage, 300, source);
  // Each level once the filter has taken in its whole slide (5 frames at 10 kHz).
  ASSERT_LT(stage.Taps + 5, 99);
  EXPECT_NEAR(out[2 * 99], 64 / 128.0f, 1e-6);
  EXPECT_NEAR(out[2 * 199], 32 / 128.0f, 1e-6);
  EXPECT_NEAR(out[2 * 299], 16 / 128.0f, 1e-6);
}

TEST(MixStage, AnEndedSongGivesSilence) {
  player::MixStage stage;
  player::StartMixStage(stage, player::DeviceSoundFor(7, 10000), 48000, 1.0f);
  std::vector<float> out(2 * 1000, 1.0f);
  player::Mix(stage, out, 0, [](float*, size_t) { return size_t{0}; });
  for (float x : out) ASSERT_EQ(x, 0.0f);
}

}  // namespace
}  // namespace player_test
