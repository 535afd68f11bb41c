#pragma once
// The player's own mix stage between the engine and the output: the program's volume as a
// per-sample gain, the character of the chosen device, and the resampling from the render
// rate to the output's rate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace player {

// How a device sounds: the rate the module is rendered at, one channel or two, and the
// number of output levels.
struct DeviceSound {
  int RenderRate = 0;
  bool Mono = false;
  int Levels = 0;
};

DeviceSound DeviceSoundFor(uint16_t device, uint16_t mixRate);

// A volume change waiting for the output frame it was made at.
struct GainChange {
  uint64_t Frame = 0;
  float Gain = 0;
};

constexpr size_t SourceChunkFrames = 256;
constexpr size_t MaxGainChanges = 256;

struct MixStage {
  DeviceSound Sound{};
  double Step = 0;   // render frames per output frame
  double Phase = 0;  // position between Previous and Next, in render frames
  std::array<float, 2> Previous{};
  std::array<float, 2> Next{};
  std::array<float, 2 * SourceChunkFrames> Source{};
  size_t SourceFrames = 0;
  size_t SourceAt = 0;
  float Gain = 0;
  float GainTarget = 0;
  float GainStep = 0;
  int GainFramesLeft = 0;
  std::array<GainChange, MaxGainChanges> Changes{};
  size_t ChangeHead = 0;
  size_t ChangeCount = 0;
};

void StartMixStage(MixStage& stage, DeviceSound sound, int outputRate, float gain);

// The gain from output frame atFrame on; reached within half a millisecond, without a click.
void ScheduleGain(MixStage& stage, float gain, uint64_t atFrame);

// Takes the next render frame from the source buffer through gain and device character.
void ShapeNextFrame(MixStage& stage, uint64_t outputFrame);

// Fills out (interleaved stereo at the output rate; out[0] is output frame firstFrame) from
// what render(buffer, frames) writes at the render rate; it returns the frames it gave, 0
// once the song has ended.
template <typename Render>
void Mix(MixStage& stage, std::span<float> out, uint64_t firstFrame, Render&& render) {
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    while (stage.Phase >= 1.0) {
      if (stage.SourceAt == stage.SourceFrames) {
        stage.SourceAt = 0;
        stage.SourceFrames = render(stage.Source.data(), SourceChunkFrames);
        if (stage.SourceFrames == 0) {
          stage.Source.fill(0.0f);
          stage.SourceFrames = SourceChunkFrames;
        }
      }
      ShapeNextFrame(stage, firstFrame + i / 2);
      stage.Phase -= 1.0;
    }
    const auto t = static_cast<float>(stage.Phase);
    out[i] = stage.Previous[0] + (stage.Next[0] - stage.Previous[0]) * t;
    out[i + 1] = stage.Previous[1] + (stage.Next[1] - stage.Previous[1]) * t;
    stage.Phase += stage.Step;
  }
}

}  // namespace player
