#pragma once
// The tecnoballz game's modules for the tests on real music, a module of one pure tone, and
// the measures of captured sound (support/tone_analysis.h).

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mod_file.h"
#include "support/tone_analysis.h"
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

}  // namespace test_support
