#pragma once
// The tecnoballz game's modules for the tests on real music, and measures of the sound a
// capture output kept, in seconds of its timeline.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "player/capture_output.h"

namespace test_support {

// Fetched by the test set-up (scripts/fetch-test-modules); empty when they could not be.
inline std::filesystem::path TestModule(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(KOV_TEST_MODULES) / name;
  return std::filesystem::exists(path) ? path : std::filesystem::path();
}

#define REQUIRE_TEST_MODULES()                                                        \
  if (test_support::TestModule("high-score.mod").empty())                             \
  GTEST_SKIP() << "the tecnoballz modules could not be downloaded (apt-get download " \
                  "tecnoballz-data); the tests on real modules need them"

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

}  // namespace test_support
