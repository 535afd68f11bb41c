// Any bytes as a module score, read as the composer reads a group's own: ScoreError is the
// only way to refuse one, and a score taken holds only what a module can: a title and names
// that fit their fields, samples 1 to 31 each defined once, cells of known notes and defined
// samples, an order list of 1 to 128 known patterns that plays every pattern.
#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "score.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

// The periods NotePeriod gives for C-1 to B-3.
bool KnownPeriod(int period) {
  static const char* const Names[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                      "F#", "G-", "G#", "A-", "A#", "B-"};
  for (const char* name : Names) {
    for (const char octave : {'1', '2', '3'}) {
      const char note[] = {name[0], name[1], octave};
      if (composer::NotePeriod(std::string_view(note, 3)) == period) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  composer::Score score;
  try {
    score = composer::ParseScore(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const composer::ScoreError& error) {
    Check(error.Line() >= 1 && !error.Message().empty());
    return 0;
  }
  Check(score.title.size() <= 20);
  std::vector<bool> defined(composer::SampleSlots + 1, false);
  for (const composer::SampleRecipe& sample : score.samples) {
    Check(sample.number >= 1 && sample.number <= composer::SampleSlots);
    Check(!defined[size_t(sample.number)]);
    defined[size_t(sample.number)] = true;
    Check(sample.name.size() <= 22);
    Check(sample.volume >= 0 && sample.volume <= 64);
    Check(sample.finetune >= -8 && sample.finetune <= 7);
  }
  Check(!score.order.empty() && score.order.size() <= composer::MaxOrders);
  std::vector<bool> played(score.patterns.size(), false);
  for (const int pattern : score.order) {
    Check(pattern >= 0 && size_t(pattern) < score.patterns.size());
    played[size_t(pattern)] = true;
  }
  Check(std::all_of(played.begin(), played.end(), [](bool p) { return p; }));
  for (const composer::Pattern& pattern : score.patterns) {
    for (const composer::Row& row : pattern.rows) {
      for (const composer::Cell& cell : row) {
        Check(cell.period == 0 || KnownPeriod(cell.period));
        Check(cell.sample == 0 || defined[size_t(cell.sample)]);
        Check(cell.effect >= 0 && cell.effect <= 15 && cell.param >= 0 && cell.param <= 255);
      }
    }
  }
  return 0;
}
