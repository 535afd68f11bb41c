#include "player/mix_stage.h"

#include <algorithm>
#include <cmath>

namespace player {
namespace {

constexpr int LowestRate = 5000;
constexpr int HighestRate = 44000;
// The Disney Sound Source plays from its own clock, 7 kHz give or take a few percent.
constexpr int DisneyRate = 7000;
constexpr int EightBitLevels = 256;
// The speaker is driven by pulse widths from the system timer: about 6 bits at these rates.
constexpr int SpeakerLevels = 64;
// A new volume is reached over this long, so a step is heard at once but does not click.
constexpr int GainSlideUs = 500;

float Quantise(float x, int levels) {
  const float half = static_cast<float>(levels / 2);
  return std::clamp(std::nearbyint(x * half), -half, half - 1.0f) / half;
}

void SlideTo(MixStage& stage, float gain) {
  stage.GainTarget = gain;
  stage.GainFramesLeft = std::max(1, stage.Sound.RenderRate * GainSlideUs / 1'000'000);
  stage.GainStep = (gain - stage.Gain) / static_cast<float>(stage.GainFramesLeft);
}

void ApplyDueChanges(MixStage& stage, uint64_t outputFrame) {
  while (stage.ChangeCount > 0 && stage.Changes[stage.ChangeHead].Frame <= outputFrame) {
    SlideTo(stage, stage.Changes[stage.ChangeHead].Gain);
    stage.ChangeHead = (stage.ChangeHead + 1) % MaxGainChanges;
    --stage.ChangeCount;
  }
}

}  // namespace

DeviceSound DeviceSoundFor(uint16_t device, uint16_t mixRate) {
  const int rate = std::clamp<int>(mixRate, LowestRate, HighestRate);
  switch (device) {
    case 0:  // PC speaker
      return {rate, true, SpeakerLevels};
    case 7:  // Sound Blaster
      return {rate, false, EightBitLevels};
    case 11:  // Disney Sound Source
      return {DisneyRate, true, EightBitLevels};
    default:  // a DAC on the parallel port
      return {rate, true, EightBitLevels};
  }
}

void StartMixStage(MixStage& stage, DeviceSound sound, int outputRate, float gain) {
  stage = MixStage{};
  stage.Sound = sound;
  stage.Step = static_cast<double>(sound.RenderRate) / outputRate;
  stage.Phase = 1.0;  // the first output frame takes the first render frame
  stage.Gain = gain;
  stage.GainTarget = gain;
}

void ScheduleGain(MixStage& stage, float gain, uint64_t atFrame) {
  if (stage.ChangeCount == MaxGainChanges) {
    // Nobody has been rendering for a while: the oldest change is overdue anyway.
    SlideTo(stage, stage.Changes[stage.ChangeHead].Gain);
    stage.ChangeHead = (stage.ChangeHead + 1) % MaxGainChanges;
    --stage.ChangeCount;
  }
  stage.Changes[(stage.ChangeHead + stage.ChangeCount) % MaxGainChanges] = {atFrame, gain};
  ++stage.ChangeCount;
}

void ShapeNextFrame(MixStage& stage, uint64_t outputFrame) {
  ApplyDueChanges(stage, outputFrame);
  if (stage.GainFramesLeft > 0) {
    stage.Gain += stage.GainStep;
    if (--stage.GainFramesLeft == 0) stage.Gain = stage.GainTarget;
  }
  const float* frame = &stage.Source[2 * stage.SourceAt++];
  float left = frame[0] * stage.Gain;
  float right = frame[1] * stage.Gain;
  if (stage.Sound.Mono) left = right = (left + right) * 0.5f;
  stage.Previous = stage.Next;
  stage.Next = {Quantise(left, stage.Sound.Levels), Quantise(right, stage.Sound.Levels)};
}

}  // namespace player
