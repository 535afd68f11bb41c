#pragma once
// The tecnoballz game's modules for the tests on real music, a module of one pure tone, and
// measures of the sound a capture output kept: in seconds of its timeline, and its spectrum.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "mod_file.h"
#include "player/capture_output.h"
#include "synth.h"

namespace test_support {

// Where the test set-up (scripts/fetch-test-modules) puts them, and records a failed try.
inline const std::filesystem::path TestModules = KOV_TEST_MODULES;

// Empty when they are not there.
inline std::filesystem::path TestModule(const std::string& name) {
  const std::filesystem::path path = TestModules / "musics" / name;
  return std::filesystem::exists(path) ? path : std::filesystem::path();
}

// Why they are not there, for the skip.
inline std::string TestModulesMissing() {
  std::string reason = "the tecnoballz modules are not in " + TestModules.string();
  std::ifstream failed(TestModules / "failed");
  std::string line;
  if (std::getline(failed, line)) {
    reason += " (" + line + "; scripts/fetch-test-modules --retry " + TestModules.string() +
              " tries again)";
  } else {
    reason +=
        " (ctest fetches them first: scripts/fetch-test-modules " + TestModules.string() + ")";
  }
  return reason + "; the tests on real modules need them";
}

#define REQUIRE_TEST_MODULES()                            \
  if (test_support::TestModule("high-score.mod").empty()) \
  GTEST_SKIP() << test_support::TestModulesMissing()

// A copy of a module into the current directory.
inline void CopyModule(const std::string& module, const std::string& as) {
  std::filesystem::copy_file(TestModule(module), as);
}

inline size_t FrameAt(double seconds) {
  return static_cast<size_t>(std::llround(seconds * player::CaptureRate));
}

inline double Rms(std::span<const float> sound, double from, double to) {
  const size_t first = std::min(sound.size(), 2 * FrameAt(from));
  const size_t last = std::min(sound.size(), 2 * FrameAt(to));
  if (last <= first) return 0.0;
  double sum = 0.0;
  for (size_t i = first; i < last; ++i) sum += double(sound[i]) * sound[i];
  return std::sqrt(sum / double(last - first));
}

inline double PeakFrom(std::span<const float> sound, double from) {
  double peak = 0.0;
  for (size_t i = std::min(sound.size(), 2 * FrameAt(from)); i < sound.size(); ++i)
    peak = std::max(peak, double(std::fabs(sound[i])));
  return peak;
}

// A module of one note held for ever on the first channel: a looped sine sample of `Cycle`
// samples a cycle, played at the Amiga `Period` (a note's: the engine plays notes).
struct Tone {
  int Period = 428;
  int Cycle = 4;
  double Hz() const { return composer::PaulaClock / Period / Cycle; }
};

inline std::vector<uint8_t> ToneModule(Tone tone) {
  composer::SampleRecipe sine;
  sine.number = 1;
  sine.wave = composer::Wave::Sine;
  sine.cycle = tone.Cycle;
  sine.harmonics = 1;
  sine.loop = 64;
  composer::Score score;
  score.samples = {sine};
  score.patterns.resize(1);
  score.patterns[0].rows[0][0] = {.period = tone.Period, .sample = 1};
  score.order = {0};
  return composer::BuildModule(score);
}

// The power spectrum of one side of interleaved stereo sound, Hann-windowed; each bin's power
// is scaled so a sine's bins add up to its mean square.
struct Spectrum {
  double BinHz = 0;
  std::vector<double> Power;

  // The strongest bin from fromHz up to (not including) toHz: where, and in dB; the sum of
  // the bins there in dB.
  size_t PeakBin(double fromHz, double toHz) const {
    size_t peak = Bin(fromHz);
    for (size_t k = peak; k < Bin(toHz); ++k)
      if (Power[k] > Power[peak]) peak = k;
    return peak;
  }
  double PeakHz(double fromHz, double toHz) const { return PeakBin(fromHz, toHz) * BinHz; }
  double PeakDb(double fromHz, double toHz) const {
    return 10 * std::log10(Power[PeakBin(fromHz, toHz)] + 1e-30);
  }
  double EnergyDb(double fromHz, double toHz) const {
    double sum = 0;
    for (size_t k = Bin(fromHz); k < Bin(toHz); ++k) sum += Power[k];
    return 10 * std::log10(sum + 1e-30);
  }
  size_t Bin(double hz) const {
    return std::min(Power.size(), size_t(std::max(0.0, std::ceil(hz / BinHz))));
  }
};

// `frames` (a power of two) frames of `side` from frame `first` on, of sound at `rate`.
inline Spectrum SpectrumOf(std::span<const float> sound, int rate, size_t first, size_t frames,
                           int side = 0) {
  std::vector<std::complex<double>> x(frames);
  double windowSquares = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * double(i) / double(frames));
    windowSquares += w * w;
    const size_t at = 2 * (first + i) + size_t(side);
    x[i] = at < sound.size() ? sound[at] * w : 0.0;
  }
  // An in-place radix-2 FFT.
  for (size_t i = 1, j = 0; i < frames; ++i) {
    size_t bit = frames >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t length = 2; length <= frames; length <<= 1) {
    const auto turn = std::polar(1.0, -2 * std::numbers::pi / double(length));
    for (size_t i = 0; i < frames; i += length) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < length / 2; ++k, w *= turn) {
        const auto even = x[i + k], odd = x[i + k + length / 2] * w;
        x[i + k] = even + odd;
        x[i + k + length / 2] = even - odd;
      }
    }
  }
  Spectrum spectrum{double(rate) / double(frames), std::vector<double>(frames / 2)};
  for (size_t k = 0; k < frames / 2; ++k)
    spectrum.Power[k] = 2 * std::norm(x[k]) / (double(frames) * windowSquares);
  return spectrum;
}

}  // namespace test_support
