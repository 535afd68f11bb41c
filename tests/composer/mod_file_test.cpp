/*
 * Builds one small module from score text and checks its bytes against values worked out by hand
 * from the score. The fixture parses and builds afresh for each test, and the helpers turn sample
 * numbers and pattern positions into byte offsets. The tests go through the module from its header
 * and sample headers to the cells and the sample data at the end.
 */
#include "mod_file.h"

#include <gtest/gtest.h>

#include "synth.h"

namespace composer {
namespace {

// Words in a module are big-endian: bytes 0x01 0xF5 give 501.
int Word(const std::vector<uint8_t>& m, size_t at) {
  return m[at] << 8 | m[at + 1];
}

// Sample numbers start at 1, so sample 1 has the header at the offset itself.
size_t SampleHeader(int number) {
  return SampleHeaderOffset + (number - 1) * SampleHeaderSize;
}

// A cell takes four bytes and a row holds its channels side by side: with four channels, row 63 of
// channel 3 lies (63 * 4 + 3) * 4 = 1020 bytes into its pattern.
size_t CellAt(int pattern, int row, int channel) {
  return PatternOffset + pattern * PatternSize + (row * Channels + channel) * 4;
}

// Slots 2 and 17 leave gaps that must come out as empty headers, and 17 (0x11) needs both nibbles
// of a cell's sample number. The order starts with the second pattern, so order and definition
// differ.
constexpr const char* TwoPatterns = R"(title "layout test"
sample 2 "lead" pulse cycle=64 head=2 loop=4 volume=40 finetune=-3
sample 17 "kick" drum length=1001 tone=1 pitch=100 volume=64
pattern first
00  C-1 17 F06 |             |             | B-3 02 ...
05             |             | F#2 02 A04  |
pattern second
63  --- .. A40 | C-2 17 30F  | --- .. 0C7  | --- 02 4A3
order second first second second
)";

class ModuleLayout : public testing::Test {
 protected:
  // Must be declared before module, since members are initialised in that order and BuildModule
  // reads the score.
  Score score = ParseScore(TwoPatterns);
  std::vector<uint8_t> module = BuildModule(score);
};

TEST_F(ModuleLayout, HeaderHasTitleMagicAndOrderList) {
  EXPECT_EQ(std::string(module.begin(), module.begin() + 11), "layout test");
  EXPECT_EQ(module[11], 0);  // the title is padded with zeros to 20 bytes
  EXPECT_EQ(std::string(module.begin() + MagicOffset, module.begin() + MagicOffset + 4), "M.K.");
  EXPECT_EQ(module[SongLengthOffset], 4);
  std::vector<uint8_t> order(module.begin() + OrderOffset, module.begin() + OrderOffset + 128);
  std::vector<uint8_t> expected(128, 0);
  // Position 1 plays pattern 0 and so looks like the padding; only the song length of 4 tells them
  // apart.
  expected[0] = 1;
  expected[2] = 1;
  expected[3] = 1;
  EXPECT_EQ(order, expected);
}

TEST_F(ModuleLayout, SampleHeadersCountWords) {
  SampleData lead = SynthesiseSample(score.samples[0]);
  SampleData kick = SynthesiseSample(score.samples[1]);
  size_t at = SampleHeader(2);
  EXPECT_EQ(std::string(module.begin() + at, module.begin() + at + 4), "lead");
  // Two head cycles and four loop cycles of 64 bytes make 384 bytes, or 192 words. The loop starts
  // at word 64 and runs for 128.
  EXPECT_EQ(Word(module, at + 22), 6 * 64 / 2);
  EXPECT_EQ(module[at + 24], 0x0D);  // -3 as a signed nibble
  EXPECT_EQ(module[at + 25], 40);
  EXPECT_EQ(Word(module, at + 26), 2 * 64 / 2);
  EXPECT_EQ(Word(module, at + 28), 4 * 64 / 2);
  EXPECT_EQ(static_cast<size_t>(Word(module, at + 22)) * 2, lead.data.size());

  at = SampleHeader(17);
  EXPECT_EQ(Word(module, at + 22), 1002 / 2);  // odd lengths are padded to whole words
  EXPECT_EQ(module[at + 25], 64);
  EXPECT_EQ(Word(module, at + 26), 0);
  EXPECT_EQ(Word(module, at + 28), 1);  // one-shot
  EXPECT_EQ(static_cast<size_t>(Word(module, at + 22)) * 2, kick.data.size());

  at = SampleHeader(1);  // unused slots are empty
  EXPECT_EQ(Word(module, at + 22), 0);
  EXPECT_EQ(module[at + 25], 0);
  EXPECT_EQ(Word(module, at + 28), 1);
}

TEST_F(ModuleLayout, PatternsThenSampleDataInSlotOrder) {
  SampleData lead = SynthesiseSample(score.samples[0]);
  SampleData kick = SynthesiseSample(score.samples[1]);
  size_t samples = PatternOffset + 2 * PatternSize;  // the highest pattern in the order is 1
  ASSERT_EQ(module.size(), samples + lead.data.size() + kick.data.size());
  // Module bytes are unsigned while samples are signed, so the cast is needed for negative values
  // to compare equal.
  for (size_t i = 0; i < lead.data.size(); ++i) {
    ASSERT_EQ(static_cast<int8_t>(module[samples + i]), lead.data[i]) << i;
  }
  samples += lead.data.size();
  for (size_t i = 0; i < kick.data.size(); ++i) {
    ASSERT_EQ(static_cast<int8_t>(module[samples + i]), kick.data[i]) << i;
  }
}

TEST_F(ModuleLayout, NotesLandAtTheirRowChannelAndPeriod) {
  struct Case {
    int pattern, row, channel;
    std::array<uint8_t, 4> bytes;
  };
  // Byte 0: sample high nibble and period bits 8-11; byte 1: period low byte; byte 2: sample
  // low nibble and effect; byte 3: effect parameter.
  for (Case c : {
           // Period 856 is 0x358 and sample 17 is 0x11: the sample's high nibble and the 3 give
           // 0x13, then comes 0x58, and the low nibble with effect F gives 0x1F.
           Case{0, 0, 0, {0x13, 0x58, 0x1F, 0x06}},   // C-1 = 856, sample 17, F06
           Case{0, 0, 3, {0x00, 0x71, 0x20, 0x00}},   // B-3 = 113, sample 2
           Case{0, 5, 2, {0x01, 0x2E, 0x2A, 0x04}},   // F#2 = 302, sample 2, volume slide A04
           Case{0, 5, 1, {0, 0, 0, 0}},               // an empty cell
           Case{1, 63, 0, {0x00, 0x00, 0x0A, 0x40}},  // A40 without a note
           Case{1, 63, 1, {0x11, 0xAC, 0x13, 0x0F}},  // C-2 = 428, sample 17, portamento 30F
           Case{1, 63, 2, {0x00, 0x00, 0x00, 0xC7}},  // arpeggio 0C7
           Case{1, 63, 3, {0x00, 0x00, 0x24, 0xA3}},  // sample 2 alone, vibrato 4A3
           Case{1, 0, 0, {0, 0, 0, 0}},
       }) {
    size_t at = CellAt(c.pattern, c.row, c.channel);
    std::array<uint8_t, 4> bytes{module[at], module[at + 1], module[at + 2], module[at + 3]};
    EXPECT_EQ(bytes, c.bytes) << "pattern " << c.pattern << " row " << c.row << " channel "
                              << c.channel;
  }
}

}  // namespace
}  // namespace composer
