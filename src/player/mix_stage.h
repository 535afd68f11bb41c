#pragma once
// The player's own mix stage between the engine and the output: the program's volume as a
// per-sample gain, the character of the chosen device, and the device's reconstruction
// low-pass, which takes the render rate to the output's rate.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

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
// The reconstruction filter is tabulated at this many positions between two render frames;
// a position in between takes the straight line between its two neighbours.
constexpr int KernelPhases = 256;

struct MixStage {
  DeviceSound Sound{};
  int OutputRate = 0;
  // How far the next output frame lies past the newest render frame, in 1/OutputRate of a
  // render frame: whole numbers, so a long run does not drift.
  int Phase = 0;
  // The device's reconstruction low-pass: KernelPhases + 1 rows of Taps weights, the oldest
  // render frame's weight first.
  int Taps = 0;
  std::vector<float> Kernel;
  // The newest Taps render frames of each side, each ring stored twice over so the window
  // is always one straight run: left at [0, 2 * Taps), right after it.
  std::vector<float> History;
  size_t HistoryAt = 0;  // where the window of the oldest frame starts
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

// Takes the next render frame from the source buffer through gain and device character
// into the reconstruction filter's window.
void ShapeNextFrame(MixStage& stage, uint64_t outputFrame);

// One output frame from the render frames in the window, at the current phase.
void ReconstructFrame(const MixStage& stage, float* frame);

// Fills out (interleaved stereo at the output rate; out[0] is output frame firstFrame) from
// what render(buffer, frames) writes at the render rate; it returns the frames it gave, 0
// once the song has ended.
template <typename Render>
void Mix(MixStage& stage, std::span<float> out, uint64_t firstFrame, Render&& render) {
  for (size_t i = 0; i + 1 < out.size(); i += 2) {
    while (stage.Phase >= stage.OutputRate) {
      if (stage.SourceAt == stage.SourceFrames) {
        stage.SourceAt = 0;
        stage.SourceFrames = render(stage.Source.data(), SourceChunkFrames);
        if (stage.SourceFrames == 0) {
          stage.Source.fill(0.0f);
          stage.SourceFrames = SourceChunkFrames;
        }
      }
      ShapeNextFrame(stage, firstFrame + i / 2);
      stage.Phase -= stage.OutputRate;
    }
    ReconstructFrame(stage, &out[i]);
    stage.Phase += stage.Sound.RenderRate;
  }
}

}  // namespace player
