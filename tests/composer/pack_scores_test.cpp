// The pack's own scores compose into modules that a real player plays.

#include <gtest/gtest.h>

#include <cmath>
#include <libopenmpt/libopenmpt.hpp>

#include "mod_file.h"
#include "score.h"
#include "support/files.h"

namespace composer {
namespace {

std::vector<uint8_t> Compose(const std::string& name) {
  return BuildModule(ParseScore(test_support::FileText(std::string(PACK_SOURCE_DIR) + "/" + name)));
}

// Counts the cells that use the effect with a parameter other than zero. The number of patterns is
// one more than the highest entry in the order list; its zero padding cannot raise that.
int CountEffect(const std::vector<uint8_t>& module, int effect) {
  int patterns =
      1 + *std::max_element(module.begin() + OrderOffset, module.begin() + OrderOffset + MaxOrders);
  int count = 0;
  for (int at = PatternOffset; at < PatternOffset + patterns * PatternSize; at += 4) {
    if ((module[at + 2] & 0x0F) == effect && module[at + 3] != 0) ++count;
  }
  return count;
}

struct PackModule {
  const char* score;
  double shortest;  // seconds to the loop
  double longest;
};

// Found by GoogleTest through the argument's namespace; without it a failure would show the struct
// as raw bytes.
void PrintTo(const PackModule& module, std::ostream* out) {
  *out << module.score;
}

class PackModules : public testing::TestWithParam<PackModule> {};

TEST_P(PackModules, PlayAsFourChannelModulesOfAboutAMinute) {
  std::vector<uint8_t> bytes = Compose(GetParam().score);
  EXPECT_LT(bytes.size(), 150u * 1024);
  // The constructor throws if the bytes are not a module it can load, which fails the test.
  openmpt::module module(bytes);
  EXPECT_EQ(module.get_metadata("type"), "mod");
  EXPECT_EQ(module.get_num_channels(), 4);
  EXPECT_GE(module.get_duration_seconds(), GetParam().shortest);
  EXPECT_LE(module.get_duration_seconds(), GetParam().longest);
  EXPECT_GT(CountEffect(bytes, 0xA), 0) << "volume slides";
}

TEST_P(PackModules, SoundWithoutClipping) {
  openmpt::module module(Compose(GetParam().score));
  constexpr int Rate = 48000;
  std::vector<float> left(Rate);
  std::vector<float> right(Rate);
  double sum = 0;
  double peak = 0;
  size_t frames = 0;
  // Reads up to one second at a time. The module plays once by default, so read returns 0 at its
  // end and the loop stops.
  while (size_t got = module.read(Rate, left.size(), left.data(), right.data())) {
    for (size_t i = 0; i < got; ++i) {
      sum += left[i] * left[i] + right[i] * right[i];
      peak = std::max({peak, std::abs(double{left[i]}), std::abs(double{right[i]})});
    }
    frames += got;
  }
  // Each frame adds two squares, hence the 2. The limits of -24 and -8 dB below match an RMS of
  // about 0.06 and 0.4, where 1.0 is full scale.
  double rmsDb = 10 * std::log10(sum / (2.0 * frames));
  EXPECT_LT(peak, 1.0);
  EXPECT_GT(rmsDb, -24);
  EXPECT_LT(rmsDb, -8);
}

INSTANTIATE_TEST_SUITE_P(Pack, PackModules,
                         testing::Values(PackModule{"KOV1.score", 55, 70},
                                         PackModule{"KOV2.score", 50, 80}),
                         [](const testing::TestParamInfo<PackModule>& info) {
                           // Cuts "KOV1.score" to "KOV1", since a dot is not allowed in a test
                           // name.
                           return std::string(info.param.score).substr(0, 4);
                         });

}  // namespace
}  // namespace composer
