// The mix stage on made-up sources: gain, device character, resampling.

#include "player/mix_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace player_test {
namespace {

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

std::vector<float> MixFrames(player::MixStage& stage, size_t frames, SteadySource& source,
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
  // Output at the render rate: one render frame per output frame, one frame late.
  player::StartMixStage(stage, sound, sound.RenderRate, c.Gain);
  SteadySource source{c.Left, c.Right};
  const auto out = MixFrames(stage, 8, source);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[14], c.WantLeft);
  EXPECT_FLOAT_EQ(out[15], c.WantRight);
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

TEST(MixStage, InterpolatesBetweenRenderFrames) {
  player::MixStage stage;
  player::StartMixStage(stage, player::DeviceSoundFor(7, 24000), 48000, 1.0f);
  size_t n = 0;
  // A square wave of render frames: +0.5, -0.5, ...
  auto alternating = [&n](float* buffer, size_t frames) {
    for (size_t i = 0; i < frames; ++i, ++n)
      buffer[2 * i] = buffer[2 * i + 1] = n % 2 ? -0.5f : 0.5f;
    return frames;
  };
  std::vector<float> out(2 * 16);
  player::Mix(stage, out, 0, alternating);
  // Every second output frame lies halfway between two render frames.
  for (size_t frame = 3; frame < 16; frame += 2) EXPECT_FLOAT_EQ(out[2 * frame], 0.0f) << frame;
  for (size_t frame = 2; frame < 16; frame += 2) EXPECT_FLOAT_EQ(std::fabs(out[2 * frame]), 0.5f);
}

TEST(MixStage, AGainChangeIsReachedWithinHalfAMillisecondOfItsFrame) {
  player::MixStage stage;
  const player::DeviceSound sound = player::DeviceSoundFor(7, 44000);
  player::StartMixStage(stage, sound, sound.RenderRate, 1.0f);
  SteadySource source{0.5f, 0.5f};
  constexpr uint64_t ChangeAt = 1000;
  player::ScheduleGain(stage, 0.25f, ChangeAt);
  const auto out = MixFrames(stage, 2000, source);
  // Untouched before the change, then sliding without a jump, then at its level.
  EXPECT_FLOAT_EQ(out[2 * ChangeAt], 64 / 128.0f);
  const size_t settled = ChangeAt + 22 + 2;  // 0.5 ms at 44 kHz, and the frame of delay
  EXPECT_FLOAT_EQ(out[2 * settled], 16 / 128.0f);
  for (size_t f = ChangeAt; f < settled; ++f) {
    EXPECT_LE(out[2 * (f + 1)], out[2 * f]) << f;
    EXPECT_LE(out[2 * f] - out[2 * (f + 1)], 3 / 128.0f) << "no click at " << f;
  }
}

TEST(MixStage, ChangesApplyInOrderAtTheirOwnFrames) {
  player::MixStage stage;
  const player::DeviceSound sound = player::DeviceSoundFor(7, 10000);
  player::StartMixStage(stage, sound, sound.RenderRate, 1.0f);
  SteadySource source{0.5f, 0.5f};
  player::ScheduleGain(stage, 0.5f, 100);
  player::ScheduleGain(stage, 0.25f, 200);
  const auto out = MixFrames(stage, 300, source);
  EXPECT_FLOAT_EQ(out[2 * 99], 64 / 128.0f);
  EXPECT_FLOAT_EQ(out[2 * 199], 32 / 128.0f);
  EXPECT_FLOAT_EQ(out[2 * 299], 16 / 128.0f);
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
