#include "player/mix_stage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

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
// The reconstruction low-pass: flat to this share of the lower rate's half, and from that
// half on (where the images of the render rate start) this far down.
constexpr double PassbandShare = 0.84;
constexpr double StopbandDb = 80.0;

double BesselI0(double x) {
  double sum = 1.0;
  double term = 1.0;
  for (int k = 1; term > 1e-12 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// A Kaiser-windowed sinc (Kaiser's formulas for the window and its length), in render
// frames, tabulated for the positions between two render frames; each row sums to one, so a
// steady level comes out unchanged.
void DesignKernel(MixStage& stage) {
  const double renderRate = stage.Sound.RenderRate;
  const double stop = 0.5 * std::min<double>(renderRate, stage.OutputRate) / renderRate;
  const double pass = PassbandShare * stop;
  const double cutoff = 0.5 * (pass + stop);
  const double beta = 0.1102 * (StopbandDb - 8.7);
  const double length = (StopbandDb - 7.95) / (2.285 * 2 * std::numbers::pi * (stop - pass));
  stage.Taps = 2 * static_cast<int>(std::ceil(length / 2));
  const double half = stage.Taps / 2.0;
  stage.Kernel.assign(size_t(KernelPhases + 1) * stage.Taps, 0.0f);
  std::vector<double> h(stage.Taps);
  for (int row = 0; row <= KernelPhases; ++row) {
    float* weights = &stage.Kernel[size_t(row) * stage.Taps];
    double sum = 0.0;
    for (int j = 0; j < stage.Taps; ++j) {
      // Weight j is for the render frame Taps - 1 - j frames before the newest one.
      const double t = double(row) / KernelPhases + (stage.Taps - 1 - j) - half;
      const double x = 2 * cutoff * t * std::numbers::pi;
      const double sinc = x == 0.0 ? 1.0 : std::sin(x) / x;
      const double edge = std::max(0.0, 1.0 - (t / half) * (t / half));
      h[j] = 2 * cutoff * sinc * BesselI0(beta * std::sqrt(edge));
      sum += h[j];
    }
    for (int j = 0; j < stage.Taps; ++j) weights[j] = static_cast<float>(h[j] / sum);
  }
}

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
  stage.OutputRate = outputRate;
  stage.Phase = outputRate;  // the first output frame takes the first render frame
  stage.Gain = gain;
  stage.GainTarget = gain;
  DesignKernel(stage);
  stage.History.assign(4 * size_t(stage.Taps), 0.0f);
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
  const size_t taps = size_t(stage.Taps);
  float* ring = &stage.History[stage.HistoryAt];
  ring[0] = ring[taps] = Quantise(left, stage.Sound.Levels);
  ring[2 * taps] = ring[3 * taps] = Quantise(right, stage.Sound.Levels);
  stage.HistoryAt = (stage.HistoryAt + 1) % taps;
}

void ReconstructFrame(const MixStage& stage, float* frame) {
  const size_t taps = size_t(stage.Taps);
  const int64_t position = int64_t(stage.Phase) * KernelPhases;
  const size_t row = size_t(position / stage.OutputRate);
  const float between = float(position % stage.OutputRate) / float(stage.OutputRate);
  const float* below = &stage.Kernel[row * taps];
  const float* above = below + taps;
  const float* left = &stage.History[stage.HistoryAt];
  const float* right = left + 2 * taps;
  float sumLeft = 0.0f;
  float sumRight = 0.0f;
  for (size_t j = 0; j < taps; ++j) {
    const float weight = below[j] + (above[j] - below[j]) * between;
    sumLeft += weight * left[j];
    sumRight += weight * right[j];
  }
  frame[0] = sumLeft;
  frame[1] = sumRight;
}

}  // namespace player
