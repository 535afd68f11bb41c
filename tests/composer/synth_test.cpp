/*
 * Checks SynthesiseSample by building small recipes, rendering them to signed 8-bit data and
 * measuring the result, with no stored reference waveforms. Periodic and Kick supply the starting
 * recipes, and each test changes just the fields it is about. HarmonicLevel and Peak then reduce
 * the bytes to numbers that can be compared with theory. The tests share no state, so they can run
 * in any order.
 */
#include "synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace composer {
namespace {

SampleRecipe Periodic(Wave wave, double cycle) {
  SampleRecipe recipe;
  recipe.number = 1;
  recipe.wave = wave;
  recipe.cycle = cycle;
  return recipe;
}

// The length is odd on purpose: the drum test relies on 3001 coming out as 3002 bytes.
SampleRecipe Kick() {
  SampleRecipe recipe;
  recipe.number = 1;
  recipe.wave = Wave::Drum;
  recipe.length = 3001;
  recipe.tone = 1;
  recipe.pitch = 200;
  recipe.drop = 50;
  recipe.sweep = 0.03;
  recipe.noise = 0.3;
  recipe.noiseDecay = 0.01;
  return recipe;
}

// Magnitude of harmonic k over one cycle of the data.
double HarmonicLevel(const std::vector<int8_t>& data, int start, int cycle, int k) {
  double re = 0;
  double im = 0;
  for (int t = 0; t < cycle; ++t) {
    double angle = 2 * std::numbers::pi * k * t / cycle;
    re += data[start + t] * std::cos(angle);
    im += data[start + t] * std::sin(angle);
  }
  return std::hypot(re, im) / cycle;
}

// Works in int, so a byte of -128 would count as 128 and fail the checks for exactly 127.
int Peak(const std::vector<int8_t>& data) {
  int peak = 0;
  for (int8_t v : data) peak = std::max(peak, std::abs(static_cast<int>(v)));
  return peak;
}

TEST(SynthesiseSample, PeriodicWavesLoopWholeCyclesAfterTheirHead) {
  SampleRecipe recipe = Periodic(Wave::Pulse, 64);
  recipe.head = 3;
  recipe.loop = 8;
  recipe.pwm = 0.2;
  recipe.detune = 1;
  SampleData sample = SynthesiseSample(recipe);
  EXPECT_EQ(sample.data.size(), 11u * 64);
  EXPECT_EQ(sample.loopStart, 3 * 64);
  EXPECT_EQ(sample.loopLength, 8 * 64);
  EXPECT_EQ(Peak(sample.data), 127);
}

TEST(SynthesiseSample, StaticWaveRepeatsEveryCycle) {
  SampleRecipe recipe = Periodic(Wave::Saw, 32);
  recipe.loop = 3;
  SampleData sample = SynthesiseSample(recipe);
  // Fatal on a mismatch, because the loop below reads up to index 95.
  ASSERT_EQ(sample.data.size(), 96u);
  for (int t = 0; t < 64; ++t) EXPECT_EQ(sample.data[t], sample.data[t + 32]) << t;
}

TEST(SynthesiseSample, HarmonicsStopAtTheGivenLimit) {
  SampleRecipe recipe = Periodic(Wave::Saw, 64);
  recipe.harmonics = 5;
  SampleData sample = SynthesiseSample(recipe);
  // A saw's harmonics fall as 1/k; above the limit only rounding noise is left.
  double first = HarmonicLevel(sample.data, 0, 64, 1);
  EXPECT_NEAR(HarmonicLevel(sample.data, 0, 64, 5) / first, 1.0 / 5, 0.02);
  // Stops below 32, half the 64 samples of a cycle. Rounding each byte by at most half a step
  // cannot lift this average above 0.5.
  for (int k = 6; k < 32; ++k) EXPECT_LT(HarmonicLevel(sample.data, 0, 64, k), 0.5) << k;
}

TEST(SynthesiseSample, WavesHaveTheirHarmonicShapes) {
  struct Case {
    Wave wave;
    int k;
    double relative;  // level of harmonic k over harmonic 1
  };
  for (Case c :
       {Case{Wave::Saw, 2, 0.5}, Case{Wave::Square, 2, 0}, Case{Wave::Square, 3, 1.0 / 3},
        Case{Wave::Triangle, 3, 1.0 / 9}, Case{Wave::Sine, 2, 0}, Case{Wave::Sine, 5, 0}}) {
    SampleData sample = SynthesiseSample(Periodic(c.wave, 64));
    // Dividing by the fundamental cancels the overall volume, so differently scaled waves can
    // share one tolerance.
    double ratio = HarmonicLevel(sample.data, 0, 64, c.k) / HarmonicLevel(sample.data, 0, 64, 1);
    EXPECT_NEAR(ratio, c.relative, 0.02) << static_cast<int>(c.wave) << " harmonic " << c.k;
  }
}

TEST(SynthesiseSample, LowPassDarkensTheTone) {
  SampleRecipe bright = Periodic(Wave::Saw, 64);
  SampleRecipe dark = bright;
  dark.cutoff = 2;
  auto ratio = [](const SampleData& s) {
    return HarmonicLevel(s.data, 0, 64, 8) / HarmonicLevel(s.data, 0, 64, 1);
  };
  // A saw's eighth harmonic is about 1/8 of its first, so the filtered one must fall below roughly
  // 1/40.
  EXPECT_LT(ratio(SynthesiseSample(dark)), ratio(SynthesiseSample(bright)) / 5);
}

TEST(SynthesiseSample, HeadGlidesIntoTheLoopLevel) {
  SampleRecipe recipe = Periodic(Wave::Sine, 32);
  recipe.head = 16;
  recipe.headLevel = 4;
  SampleData sample = SynthesiseSample(recipe);
  std::vector<int8_t> first(sample.data.begin(), sample.data.begin() + 32);
  std::vector<int8_t> loop(sample.data.begin() + sample.loopStart, sample.data.end());
  EXPECT_EQ(Peak(first), 127);
  // 127 / 4 is 31.75, so whole peaks from 30 to 33 pass.
  EXPECT_NEAR(Peak(loop), 127 / 4.0, 2);
}

TEST(SynthesiseSample, DrumIsEvenLongOneShotThatFadesOut) {
  SampleData sample = SynthesiseSample(Kick());
  EXPECT_EQ(sample.data.size(), 3002u);  // padded to whole words
  EXPECT_EQ(sample.loopLength, 0);
  EXPECT_EQ(Peak(sample.data), 127);
  EXPECT_EQ(sample.data[0], 0);  // the word Paula idles on
  EXPECT_EQ(sample.data[1], 0);
  EXPECT_EQ(sample.data[3000], 0);
  EXPECT_EQ(sample.data[3001], 0);
}

TEST(SynthesiseSample, KickPitchFallsOverTime) {
  SampleRecipe recipe = Kick();
  // Noise would add sign changes of its own and spoil the count.
  recipe.noise = 0;
  recipe.toneDecay = 10;
  recipe.length = 8000;
  SampleData sample = SynthesiseSample(recipe);
  auto crossings = [&](int from, int to) {
    int count = 0;
    for (int t = from + 1; t < to; ++t) {
      // Zero counts as positive, so touching zero from above and returning is no crossing.
      if ((sample.data[t - 1] < 0) != (sample.data[t] < 0)) ++count;
    }
    return count;
  };
  // At 8287 Hz: the first 500 samples run near 200 Hz, the last ones near 50 Hz.
  EXPECT_GT(crossings(0, 500), crossings(7000, 7500) * 2);
  // Two crossings a period at 50 Hz over 500 samples make about 6.03, so counts from 5 to 8 pass.
  EXPECT_NEAR(crossings(7000, 7500), 2 * 50 * 500 / 8287.0, 2);
}

TEST(SynthesiseSample, SameRecipeSameBytes) {
  EXPECT_EQ(SynthesiseSample(Kick()).data, SynthesiseSample(Kick()).data);
  SampleRecipe other = Kick();
  other.number = 2;  // another seed for the noise
  // Kick's noise level is above zero, so a change of number alone has to show in the bytes.
  EXPECT_NE(SynthesiseSample(other).data, SynthesiseSample(Kick()).data);
}

}  // namespace
}  // namespace composer
