/*
 * Renders a recipe to floating-point samples and then reduces them to signed bytes.
 * SynthesiseSample derives the playback rate from the natural period and hands the recipe to Drum
 * or Periodic, which return waves of arbitrary level. It then scales the loudest value to 127, so
 * levels inside a recipe count only relative to each other. Drum carries phase, noise and filter
 * state from sample to sample, while Periodic computes each sample afresh from its position.
 */
#include "synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace composer {

namespace {

constexpr double TwoPi = 2 * std::numbers::pi;
// A one-shot's last samples fade to zero so its end does not click.
constexpr int EndFade = 64;

// One-pole filter coefficient for a corner frequency at the given rate.
double Pole(double corner, double rate) {
  return std::exp(-TwoPi * corner / rate);
}

// Envelopes and sweep are measured in seconds at the given rate, but the length is in samples, so
// another natural period changes how far the decays get.
std::vector<double> Drum(const SampleRecipe& recipe, double rate) {
  int length = static_cast<int>(recipe.length);
  std::vector<double> out(length);
  // Xorshift never leaves zero. The odd multiplier gives a nonzero seed for each sample number
  // from 1 to 31.
  uint32_t noiseState = 0x9E3779B9u * static_cast<uint32_t>(recipe.number);
  double phase = 0;
  double highState = 0;
  double lastNoise = 0;
  double lowState = 0;
  double highPole = recipe.highpass > 0 ? Pole(recipe.highpass, rate) : 0;
  double lowPole = recipe.lowpass > 0 ? Pole(recipe.lowpass, rate) : 0;
  for (int t = 0; t < length; ++t) {
    double time = t / rate;
    double frequency = recipe.pitch;
    if (recipe.sweep > 0) {
      frequency = recipe.drop + (recipe.pitch - recipe.drop) * std::exp(-time / recipe.sweep);
    }
    double tone = std::sin(phase) * std::exp(-time / recipe.toneDecay);
    // Adding up phase steps keeps the sine continuous while the frequency falls; multiplying time
    // by the current frequency would distort the sweep.
    phase += TwoPi * frequency / rate;

    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    double noise = noiseState / 2147483648.0 - 1.0;
    if (recipe.highpass > 0) {
      // High-pass: only changes in the noise feed the state, so a constant offset dies away.
      highState = highPole * (highState + noise - lastNoise);
      lastNoise = noise;
      noise = highState;
    }
    if (recipe.lowpass > 0) {
      lowState = lowPole * lowState + (1 - lowPole) * noise;
      noise = lowState;
    }
    noise *= std::exp(-time / recipe.noiseDecay);
    // Reaches exactly 0 on the last sample: with length 1000, t = 935 gives 1, t = 967 gives 0.5
    // and t = 999 gives 0.
    double fade = std::min(1.0, static_cast<double>(length - 1 - t) / EndFade);
    out[t] = (recipe.tone * tone + recipe.noise * noise) * fade;
  }
  return out;
}

// Amplitude and phase of harmonic k of one cycle of the wave, before the low-pass.
void Harmonic(Wave wave, int k, double width, double& amplitude, double& phase) {
  amplitude = 0;
  phase = 0;
  switch (wave) {
    case Wave::Saw:
      amplitude = 1.0 / k;
      break;
    case Wave::Square:
      amplitude = k % 2 == 1 ? 1.0 / k : 0;
      break;
    case Wave::Pulse:
      amplitude = 2 * std::sin(std::numbers::pi * k * width) / k;
      // This phase puts the rising edge at the start of the cycle whatever the width, so pwm moves
      // only the falling edge.
      phase = std::numbers::pi / 2 - std::numbers::pi * k * width;
      break;
    case Wave::Triangle:
      // Odd harmonics with alternating signs: 1, -1/9, 1/25 and so on.
      amplitude = k % 2 == 1 ? ((k / 2) % 2 == 0 ? 1.0 : -1.0) / (k * k) : 0;
      break;
    case Wave::Sine:
      amplitude = k == 1 ? 1 : 0;
      break;
    case Wave::Drum:
      break;
  }
}

// Sum of the harmonics at a phase in cycles.
double Cycle(const SampleRecipe& recipe, int harmonics, double cycles, double width,
             double cutoff) {
  double sum = 0;
  for (int k = 1; k <= harmonics; ++k) {
    double amplitude;
    double phase;
    Harmonic(recipe.wave, k, width, amplitude, phase);
    if (amplitude == 0) continue;
    // The corner harmonic is halved, and one at twice the corner drops to a fifth.
    if (cutoff > 0) amplitude /= 1 + (k / cutoff) * (k / cutoff);
    sum += amplitude * std::sin(TwoPi * k * cycles + phase);
  }
  return sum;
}

// Every component repeats a whole number of times over the loop, so the loop is seamless.
std::vector<double> Periodic(const SampleRecipe& recipe) {
  int cycle = static_cast<int>(recipe.cycle);
  int headLength = static_cast<int>(recipe.head) * cycle;
  int loopLength = static_cast<int>(recipe.loop) * cycle;
  // A cycle of 32 samples gets 15 harmonics, one short of the Nyquist limit at 16.
  int harmonics = recipe.harmonics > 0 ? static_cast<int>(recipe.harmonics) : cycle / 2 - 1;
  double headCutoff = recipe.headCutoff > 0 ? recipe.headCutoff : recipe.cutoff;
  std::vector<double> out(headLength + loopLength);
  for (int t = 0; t < static_cast<int>(out.size()); ++t) {
    // Negative in the head and 0 at the loop's first sample, so the pwm swing makes exactly one
    // turn over the loop.
    double fromLoop = static_cast<double>(t - headLength);
    // Head: level and corner glide linearly to the loop's values.
    double rest = t < headLength ? -fromLoop / headLength : 0;
    double level = 1 + (recipe.headLevel - 1) * rest;
    double cutoff = recipe.cutoff + (headCutoff - recipe.cutoff) * rest;
    double width = recipe.width + recipe.pwm * std::sin(TwoPi * fromLoop / loopLength);
    double value = Cycle(recipe, harmonics, static_cast<double>(t) / cycle, width, cutoff);
    if (recipe.detune > 0) {
      // With loop 16 and detune 1 this oscillator makes 17 cycles against 16, one full beat. A
      // fractional detune would break the seam.
      double cycles = fromLoop * (recipe.loop + recipe.detune) / loopLength;
      value += Cycle(recipe, harmonics, cycles, width, cutoff);
    }
    out[t] = value * level;
  }
  return out;
}

}  // namespace

SampleData SynthesiseSample(const SampleRecipe& recipe) {
  bool drum = recipe.wave == Wave::Drum;
  double rate = PaulaClock / recipe.naturalPeriod;
  std::vector<double> wave = drum ? Drum(recipe, rate) : Periodic(recipe);
  // Paula counts sample lengths in 16-bit words.
  if (wave.size() % 2 != 0) wave.push_back(0);

  double peak = 0;
  for (double v : wave) peak = std::max(peak, std::abs(v));
  SampleData sample;
  sample.data.reserve(wave.size());
  for (double v : wave) {
    double scaled = peak > 0 ? std::round(v / peak * 127) : 0;
    sample.data.push_back(static_cast<int8_t>(std::clamp(scaled, -128.0, 127.0)));
  }
  if (drum) {
    // After a one-shot ends, Paula keeps replaying its first word: keep that word silent.
    sample.data[0] = 0;
    sample.data[1] = 0;
  } else {
    // For whole counts these match what Periodic built: cycle 32, head 4 and loop 8 give start 128
    // and length 256.
    sample.loopStart = static_cast<int>(recipe.head * recipe.cycle);
    sample.loopLength = static_cast<int>(recipe.loop * recipe.cycle);
  }
  return sample;
}

}  // namespace composer
