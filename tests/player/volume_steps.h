#pragma once
// Volume steps made in real time against a steady tone, and where each one landed in what an
// output played: a step belongs at its call's time plus the output's latency.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <thread>
#include <vector>

#include "music/module_player.h"

namespace player_test {

constexpr int StepMs = 2;
constexpr uint16_t HighVolume = 255;
constexpr uint16_t LowVolume = 64;

// When each call was made, in output frames from the first; a call that came 0.2 ms late or
// took 0.2 ms (its thread was put aside meanwhile) has no sure time and is left out.
struct StepCalls {
  std::vector<double> Frames;
  std::vector<bool> Sure;
};

// `steps` volume changes StepMs apart, LowVolume and HighVolume in turn, from HighVolume.
inline StepCalls MakeVolumeSteps(int steps, int rate) {
  using Clock = std::chrono::steady_clock;
  StepCalls calls;
  const Clock::time_point first = Clock::now();
  for (int i = 0; i < steps; ++i) {
    const Clock::time_point due = first + std::chrono::milliseconds(StepMs * i);
    std::this_thread::sleep_until(due);
    const uint16_t v = i % 2 ? HighVolume : LowVolume;
    const Clock::time_point before = Clock::now();
    music::SetChannelVolumes(v, v, v, v);
    const Clock::time_point after = Clock::now();
    calls.Frames.push_back(std::chrono::duration<double>(before - first).count() * rate);
    const auto sure = std::chrono::microseconds(200);
    calls.Sure.push_back(before - due < sure && after - before < sure);
  }
  return calls;
}

// The frames of the left side where the tone's loudness crosses half-way between the two
// levels, from its loudness over `window` frames (two cycles of a tone near 8 kHz).
inline std::vector<double> LevelCrossings(std::span<const float> sound, size_t window) {
  std::vector<double> loudness;
  for (size_t at = 0; 2 * (at + window) <= sound.size(); ++at) {
    float peak = 0;
    for (size_t i = at; i < at + window; ++i) peak = std::max(peak, std::fabs(sound[2 * i]));
    loudness.push_back(peak);
  }
  const double full = *std::max_element(loudness.begin(), loudness.end());
  const double middle = full * (1.0 + double(LowVolume) / HighVolume) / 2;
  std::vector<double> crossings;
  for (size_t at = 1; at < loudness.size(); ++at) {
    const bool crossed = (loudness[at - 1] < middle) != (loudness[at] < middle);
    // A crossing within a quarter step of the last is the same change.
    if (crossed && (crossings.empty() || double(at) - crossings.back() > 24)) {
      crossings.push_back(double(at));
    }
  }
  return crossings;
}

// How far each sure step landed from the straight line through all of them, in frames: the
// line is the output's latency and the pace the device really takes its frames at (SDL's disk
// driver, for one, runs a little slow). The tone started before the steps: its first crossing
// is its start and the next is the first step's; each later step is looked for within a
// millisecond of where the last one found puts it.
inline std::vector<double> StepPlacementErrors(std::span<const float> sound, const StepCalls& calls,
                                               int rate, double* pace = nullptr) {
  const std::vector<double> crossings = LevelCrossings(sound, size_t(rate / 4000));
  if (crossings.size() < 2) return {};
  double latency = crossings[1] - calls.Frames[0];
  std::vector<double> x, y;
  for (size_t i = 0; i < calls.Frames.size(); ++i) {
    const double expected = calls.Frames[i] + latency;
    const auto near = std::min_element(crossings.begin(), crossings.end(), [&](double a, double b) {
      return std::fabs(a - expected) < std::fabs(b - expected);
    });
    if (!calls.Sure[i] || std::fabs(*near - expected) > rate / 1000.0) continue;
    latency = *near - calls.Frames[i];
    x.push_back(calls.Frames[i]);
    y.push_back(*near);
  }
  const double n = double(x.size());
  double mx = 0, my = 0;
  for (size_t i = 0; i < x.size(); ++i) mx += x[i] / n, my += y[i] / n;
  double sxy = 0, sxx = 0;
  for (size_t i = 0; i < x.size(); ++i)
    sxy += (x[i] - mx) * (y[i] - my), sxx += (x[i] - mx) * (x[i] - mx);
  const double slope = sxx > 0 ? sxy / sxx : 0.0;
  if (pace) *pace = slope;
  std::vector<double> errors;
  for (size_t i = 0; i < x.size(); ++i) errors.push_back(y[i] - (my + slope * (x[i] - mx)));
  return errors;
}

}  // namespace player_test
