#pragma once
// Builds a sample's 8-bit data from its recipe.

#include <cstdint>
#include <vector>

#include "score.h"

namespace composer {

// A synthesised sample: signed 8-bit data of even length, the loop in samples (length 0 for a
// one-shot).
struct SampleData {
  std::vector<int8_t> data;
  int loopStart = 0;
  int loopLength = 0;
};

// PAL Amiga: the rate a sample plays at is this clock over the note's period.
constexpr double PaulaClock = 3546894.6;

// The same recipe always gives the same bytes: noise comes from a generator seeded by the
// sample's number.
SampleData SynthesiseSample(const SampleRecipe& recipe);

}  // namespace composer
