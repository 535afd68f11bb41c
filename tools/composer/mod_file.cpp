/*
 * Turns a parsed score into the bytes of a module, in one buffer that is zeroed first and then
 * filled at fixed offsets, with the samples appended last. It relies on what ParseScore has
 * checked: sample numbers from 1 to 31, an order list of 1 to 128 entries, and no pattern left
 * unplayed. It does not check these again.
 */
#include "mod_file.h"

#include <algorithm>
#include <array>

#include "synth.h"

namespace composer {

namespace {

// ProTracker writes 127 here; players then loop to the first position.
constexpr uint8_t RestartByte = 127;

// High byte first, as the format stores its words.
void PutWord(std::vector<uint8_t>& out, size_t at, int value) {
  out[at] = static_cast<uint8_t>(value >> 8);
  out[at + 1] = static_cast<uint8_t>(value & 0xFF);
}

// Cuts text at size and writes no padding; shorter text relies on the zeros already in out.
void PutText(std::vector<uint8_t>& out, size_t at, const std::string& text, size_t size) {
  std::copy_n(text.begin(), std::min(text.size(), size), out.begin() + at);
}

}  // namespace

std::vector<uint8_t> BuildModule(const Score& score) {
  std::array<SampleData, SampleSlots> samples{};
  std::array<const SampleRecipe*, SampleSlots> recipes{};
  for (const SampleRecipe& recipe : score.samples) {
    samples[recipe.number - 1] = SynthesiseSample(recipe);
    recipes[recipe.number - 1] = &recipe;
  }

  // As each pattern is played, the highest number in the order is the last pattern, so this makes
  // room for all that the loop below writes.
  int patternCount = 1 + *std::max_element(score.order.begin(), score.order.end());
  std::vector<uint8_t> out(PatternOffset + patternCount * PatternSize, 0);
  PutText(out, 0, score.title, 20);
  for (int slot = 0; slot < SampleSlots; ++slot) {
    size_t at = SampleHeaderOffset + slot * SampleHeaderSize;
    const SampleData& sample = samples[slot];
    if (recipes[slot] == nullptr) {
      PutWord(out, at + 28, 1);  // an empty slot still has a one-word loop, as ProTracker saves
      continue;
    }
    PutText(out, at, recipes[slot]->name, 22);
    PutWord(out, at + 22, static_cast<int>(sample.data.size() / 2));
    // The low four bits in two's complement: -1 is stored as 15.
    out[at + 24] = static_cast<uint8_t>(static_cast<int>(recipes[slot]->finetune) & 0x0F);
    out[at + 25] = static_cast<uint8_t>(recipes[slot]->volume);
    PutWord(out, at + 26, sample.loopStart / 2);
    PutWord(out, at + 28, sample.loopLength > 0 ? sample.loopLength / 2 : 1);
  }
  out[SongLengthOffset] = static_cast<uint8_t>(score.order.size());
  out[SongLengthOffset + 1] = RestartByte;
  std::copy(score.order.begin(), score.order.end(), out.begin() + OrderOffset);
  std::copy_n("M.K.", 4, out.begin() + MagicOffset);

  for (size_t p = 0; p < score.patterns.size(); ++p) {
    for (int row = 0; row < PatternRows; ++row) {
      for (int channel = 0; channel < Channels; ++channel) {
        const Cell& cell = score.patterns[p].rows[row][channel];
        size_t at = PatternOffset + p * PatternSize + (row * Channels + channel) * 4;
        // The sample number is split around the period and the effect. C-1 (856, 0x358) with
        // sample 17 (0x11) and effect A04 gives 13 58 1A 04.
        out[at] = static_cast<uint8_t>((cell.sample & 0xF0) | (cell.period >> 8));
        out[at + 1] = static_cast<uint8_t>(cell.period & 0xFF);
        out[at + 2] = static_cast<uint8_t>(((cell.sample & 0x0F) << 4) | cell.effect);
        out[at + 3] = static_cast<uint8_t>(cell.param);
      }
    }
  }
  // The header holds lengths but no offsets, so players find each sample by adding up those before
  // it; the order must be that of the slots.
  for (const SampleData& sample : samples) {
    out.insert(out.end(), sample.data.begin(), sample.data.end());
  }
  return out;
}

}  // namespace composer
