// The MOD header checks and the patches the player makes before the engine loads a file.

#include "player/mod_file.h"
#include "support/rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace player_test {
namespace {

using test_support::PrintTo;

// Builds small MOD files in memory and checks what the player reads from their header and changes
// in their bytes. MakeMod turns a ModFields into a file of exactly the length its header
// announces, so a test breaks one thing by altering a field or cutting bytes off the end. The
// patch tests need a valid layout or header first, then compare single bytes after the call.
// Offsets are written out here and not taken from the player, so the two must agree on the format.
constexpr size_t PatternsAt = 1084;
// 64 rows of 4 channels at 4 bytes a note. The patterns start after a 20-byte title, 31 sample
// headers of 30 bytes, 2 bytes, 128 orders and the 4-byte signature: 1084.
constexpr size_t PatternBytes = 1024;

struct ModFields {
  std::string Signature = "M.K.";
  uint8_t SongLength = 2;
  std::vector<uint8_t> Orders = {0, 1};
  std::vector<uint16_t> SampleWords = {100, 0, 50};
  uint8_t Restart = 127;
};

// Patterns are numbered from 0, so the highest order plus one is the count: {0, 1, 0, 5} gives 6.
// An empty list still gives 1.
size_t PatternCount(const ModFields& fields) {
  uint8_t highest = 0;
  for (uint8_t o : fields.Orders) highest = std::max(highest, o);
  return size_t{highest} + 1;
}

// A file exactly as long as its header announces.
std::vector<uint8_t> MakeMod(const ModFields& fields) {
  size_t sampleBytes = 0;
  for (uint16_t words : fields.SampleWords) sampleBytes += size_t{words} * 2;
  // The defaults give 1084 + 2 * 1024 + 300 = 3432 bytes; the cuts in the reject cases are
  // measured against this.
  std::vector<uint8_t> data(PatternsAt + PatternCount(fields) * PatternBytes + sampleBytes, 0);
  for (size_t s = 0; s < fields.SampleWords.size(); ++s) {
    // Sample lengths count 16-bit words, high byte first: 100 words are stored as 0, 100 and add
    // 200 bytes.
    data[20 + s * 30 + 22] = uint8_t(fields.SampleWords[s] >> 8);
    data[20 + s * 30 + 23] = uint8_t(fields.SampleWords[s]);
  }
  data[950] = fields.SongLength;
  data[951] = fields.Restart;
  for (size_t i = 0; i < fields.Orders.size(); ++i) data[952 + i] = fields.Orders[i];
  // A signature shorter than four bytes leaves zeros in the rest.
  for (size_t i = 0; i < 4 && i < fields.Signature.size(); ++i)
    data[1080 + i] = fields.Signature[i];
  return data;
}

TEST(ModLayout, AFileAsLongAsItsHeaderAnnouncesIsAMod) {
  const auto data = MakeMod({});
  const auto layout = player::ReadModLayout(data);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->Patterns, 2u);
  EXPECT_EQ(layout->AnnouncedBytes, data.size());
}

TEST(ModLayout, BytesAfterTheAnnouncedDataAreAllowed) {
  auto data = MakeMod({});
  data.resize(data.size() + 100, 0x55);
  const auto layout = player::ReadModLayout(data);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->AnnouncedBytes, data.size() - 100);
}

struct RejectCase {
  const char* Name;
  ModFields Fields;
  // Taken off the end, where the samples lie: 200 leaves 100 of the 300 sample bytes, 712 reaches
  // 412 bytes into the last pattern.
  size_t CutBytes;
};

class ModLayoutRejects : public ::testing::TestWithParam<RejectCase> {};

TEST_P(ModLayoutRejects, IsNotAMod) {
  auto data = MakeMod(GetParam().Fields);
  data.resize(data.size() - GetParam().CutBytes);
  EXPECT_FALSE(player::ReadModLayout(data));
}

ModFields WithSignature(std::string signature) {
  ModFields fields;
  fields.Signature = std::move(signature);
  return fields;
}

ModFields WithSongLength(uint8_t length) {
  ModFields fields;
  fields.SongLength = length;
  return fields;
}

INSTANTIATE_TEST_SUITE_P(Cases, ModLayoutRejects,
                         ::testing::Values(RejectCase{"LastSampleByteMissing", {}, 1},
                                           RejectCase{"SamplesMissing", {}, 200},
                                           RejectCase{"PatternCutShort", {}, 200 + 512},
                                           RejectCase{"PatternsMissing", {}, 300 + 2000},
                                           RejectCase{"SixChannels", WithSignature("6CHN"), 0},
                                           RejectCase{"EightChannels", WithSignature("8CHN"), 0},
                                           RejectCase{"NoSignature", WithSignature("\0\0\0\0"), 0},
                                           RejectCase{"EmptySong", WithSongLength(0), 0},
                                           RejectCase{"SongLongerThanTheOrderList",
                                                      WithSongLength(129), 0}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ModLayout, EveryFourChannelSignatureIsAccepted) {
  for (const char* signature : {"M.K.", "M!K!", "FLT4", "4CHN"}) {
    EXPECT_TRUE(player::ReadModLayout(MakeMod(WithSignature(signature)))) << signature;
  }
}

TEST(ModLayout, PatternsNamedPastTheSongLengthCount) {
  ModFields fields;
  fields.Orders = {0, 1, 0, 5};  // the song plays two positions, yet pattern 5 is stored
  const auto data = MakeMod(fields);
  const auto layout = player::ReadModLayout(data);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->Patterns, 6u);
  // The whole file is 7528 bytes. Cut to 7278 it is still far longer than the 3432 that two
  // patterns would need, so it is refused only if all six are counted.
  auto cut = data;
  cut.resize(cut.size() - 250);
  EXPECT_FALSE(player::ReadModLayout(cut));
}

TEST(ModLayout, TooShortForAHeader) {
  // One byte less than the 1084 before the patterns.
  const std::vector<uint8_t> data(1083, 0);
  EXPECT_FALSE(player::ReadModLayout(data));
  EXPECT_FALSE(player::ReadModLayout({}));
}

TEST(RemoveVolumeSlides, ClearsEffectAOnlyAndKeepsTheSampleNumber) {
  auto data = MakeMod({});
  const auto layout = *player::ReadModLayout(data);
  struct Note {
    size_t At;
    // The third byte of a note holds the sample number's low four bits above the effect number;
    // the fourth is the effect's parameter. Clearing an effect must therefore keep the third
    // byte's high half: 1A 05 becomes 10 00.
    uint8_t B2, B3, WantB2, WantB3;
  };
  const Note notes[] = {
      {PatternsAt, 0x1A, 0x05, 0x10, 0x00},                         // A05 with sample 1x
      {PatternsAt + 4, 0x0A, 0xF0, 0x00, 0x00},                     // AF0
      {PatternsAt + 8, 0x15, 0x23, 0x15, 0x23},                     // 5xy keeps its slide
      {PatternsAt + 12, 0x26, 0x40, 0x26, 0x40},                    // 6xy keeps its slide
      {PatternsAt + 16, 0x0C, 0x20, 0x0C, 0x20},                    // C20: set volume
      {PatternsAt + 2 * PatternBytes - 4, 0xFA, 0x01, 0xF0, 0x00},  // last note of the last pattern
      {PatternsAt + 2 * PatternBytes, 0x0A, 0x0A, 0x0A, 0x0A},      // sample data is left alone
  };
  // Every row is in place before the single call, so the last two rows check both sides of the
  // boundary between patterns and samples.
  for (const Note& n : notes) data[n.At + 2] = n.B2, data[n.At + 3] = n.B3;
  player::RemoveVolumeSlides(data, layout);
  for (const Note& n : notes) {
    EXPECT_EQ(data[n.At + 2], n.WantB2) << n.At;
    EXPECT_EQ(data[n.At + 3], n.WantB3) << n.At;
  }
}

TEST(RestartAtFirstPosition, OnlyARealRestartPositionIsChanged) {
  struct Case {
    uint8_t Restart, Want;
  };
  // Only 1 becomes 0; 2 and 127 show that other values stay as they are.
  for (const Case c : {Case{1, 0}, Case{0, 0}, Case{2, 2}, Case{127, 127}}) {
    ModFields fields;
    fields.Restart = c.Restart;
    auto data = MakeMod(fields);
    player::RestartAtFirstPosition(data);
    EXPECT_EQ(data[951], c.Want) << int(c.Restart);
  }
}

}  // namespace
}  // namespace player_test
