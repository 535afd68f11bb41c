#include "record/show.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "browser/file_menu.h"
#include "browser/text_viewer.h"
#include "host/picture/renderer.h"
#include "intro/frame_counter.h"
#include "pc/keys.h"
#include "player/capture_output.h"

namespace {

using host::CharKey;

// The show runs in the pack folder, as the recorder runs it.
class ShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Previous_ = std::filesystem::current_path();
    std::filesystem::current_path(KOV_PACK);
  }
  void TearDown() override { std::filesystem::current_path(Previous_); }

 private:
  std::filesystem::path Previous_;
};

TEST(HeadlessScript, AKeyAddedDuringARunArrivesInTimeOrder) {
  host::HeadlessHost h({{100, CharKey('a')}});
  h.AddScriptedKey({300, CharKey('c')});
  h.AddScriptedKey({200, CharKey('b')});
  host::Key key;
  std::string order;
  std::vector<uint64_t> times;
  while (order.size() < 3 && h.PollKey(key, 1000)) {
    order += char(key.Char);
    times.push_back(h.NowUs() / 1000);
  }
  EXPECT_EQ(order, "abc");
  EXPECT_EQ(times, (std::vector<uint64_t>{100, 200, 300}));
  // A key for a moment already passed comes at once.
  h.AddScriptedKey({50, CharKey('d')});
  ASSERT_TRUE(h.PollKey(key, 0));
  EXPECT_EQ(key.Char, 'd');
  EXPECT_EQ(h.NowUs(), 300'000u);
}

// By default the intro runs until the font scroller has fed in every character of its text
// once: 1008 characters of 8 frames each, from frame 811 on.
TEST_F(ShowTest, TheDefaultIntroShowsTheWholeFontTextOnce) {
  host::HeadlessHost h;
  player::CaptureOutput sound(h);
  int32_t lastFrame = 0;
  const record::ShowEnd end = record::RunShow(
      {}, h, sound,
      [&](const record::ShownScreen&, uint64_t) { lastFrame = intro::FrameCounter(); });
  EXPECT_EQ(end.ExitCode, 0);
  EXPECT_GE(lastFrame, 811 + 1008 * 8);
  EXPECT_LE(lastFrame, 811 + 1008 * 8 + 1);
}

TEST_F(ShowTest, AnIntroOfSomeSecondsEndsThen) {
  record::ShowScript script;
  script.IntroMs = 3'000;
  host::HeadlessHost h;
  player::CaptureOutput sound(h);
  uint64_t lastIntroFrameUs = 0;
  int32_t frame = 0;
  record::RunShow(script, h, sound, [&](const record::ShownScreen&, uint64_t nowUs) {
    if (intro::FrameCounter() != frame) lastIntroFrameUs = nowUs;
    frame = intro::FrameCounter();
  });
  const uint64_t endMs = record::IntroStartMs(script) + 3'000;
  EXPECT_LE(lastIntroFrameUs, endMs * 1000);
  EXPECT_GT(lastIntroFrameUs + 40'000, endMs * 1000);
}

TEST_F(ShowTest, TheSessionCanPageThroughEveryFile) {
  record::ShowScript script;
  script.IntroMs = 1'000;
  script.PageThroughFiles = true;
  host::HeadlessHost h;
  player::CaptureOutput sound(h);
  std::map<std::string, std::set<int>> topLines;
  const record::ShowEnd end =
      record::RunShow(script, h, sound, [&](const record::ShownScreen&, uint64_t) {
        if (!browser::ChosenFileName().empty()) {
          topLines[std::string(browser::ChosenFileName())].insert(browser::TopLine());
        }
      });
  EXPECT_EQ(end.ExitCode, 0);
  ASSERT_EQ(topLines.size(), 3u);
  for (const auto& [file, lines] : topLines) {
    EXPECT_TRUE(lines.contains(1)) << file;
    EXPECT_GT(*lines.rbegin(), 1) << file << " was not paged";
  }
}

TEST_F(ShowTest, TheMenuKeysChooseTheDeviceAndRate) {
  record::ShowScript script;
  script.Device = record::MenuDevice::Disney;
  script.MixRate = 7000;
  const auto keys = record::MenuKeys(script);
  // Five rows down, three steps left, Enter.
  ASSERT_EQ(keys.size(), 9u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end(),
                             [](const auto& a, const auto& b) { return a.AtMs < b.AtMs; }));
  EXPECT_EQ(keys.back().Key.Char, screen::keys::Enter);
  EXPECT_EQ(record::IntroStartMs(script), keys.back().AtMs);
}

// A screen by one character, its attribute and a colour of its own.
record::ShownScreen ScreenOf(uint8_t ch, uint8_t attr) {
  record::ShownScreen s;
  for (size_t i = 0; i < s.Cells.size(); i += 2) s.Cells[i] = ch, s.Cells[i + 1] = attr;
  s.Colours = screen::StartupPalette();
  return s;
}

std::vector<uint8_t> Rendered(const record::ShownScreen& s, bool blinkOn) {
  std::vector<uint8_t> pixels(host::ImageBytes);
  host::RenderCells(s.Cells, s.Colours, host::VgaFont, blinkOn,
                    host::Image(pixels.data(), host::ImageBytes));
  return pixels;
}

// The frame at tick k shows what was last presented at or before k / fps seconds.
TEST(FrameSampler, EachTickShowsTheLastPresentAtOrBeforeIt) {
  const record::ShownScreen a = ScreenOf('A', 0x07), b = ScreenOf('B', 0x1E),
                            c = ScreenOf('C', 0x4F);
  std::vector<std::vector<uint8_t>> frames;
  record::FrameSampler sampler(100, 55'000, [&](int64_t index, std::span<const uint8_t> rgba) {
    EXPECT_EQ(index, int64_t(frames.size()));
    frames.emplace_back(rgba.begin(), rgba.end());
  });
  sampler.Presented(a, 5'000);   // tick 0 comes before it: black
  sampler.Presented(b, 20'000);  // ticks 1 show a, tick 2 this one
  sampler.Presented(c, 20'001);  // presented within tick 2's time: from tick 3 on
  sampler.SampleUntil(1'000'000);
  ASSERT_EQ(frames.size(), 6u);  // up to the limit, 55 ms
  EXPECT_EQ(frames[0], Rendered(record::ShownScreen{}, true));
  EXPECT_EQ(frames[1], Rendered(a, true));
  EXPECT_EQ(frames[2], Rendered(b, true));
  for (size_t k = 3; k < 6; ++k) EXPECT_EQ(frames[k], Rendered(c, true)) << k;
}

// Blinking cells hide in the second 16 retraces of every 32, as the window shows them.
TEST(FrameSampler, BlinkFollowsTheRetraceAtEachTick) {
  const record::ShownScreen s = ScreenOf('X', 0x8F);
  std::vector<bool> shown;
  const std::vector<uint8_t> on = Rendered(s, true);
  record::FrameSampler sampler(70, 1'000'000, [&](int64_t, std::span<const uint8_t> rgba) {
    shown.push_back(std::equal(rgba.begin(), rgba.end(), on.begin()));
  });
  sampler.Presented(s, 0);
  sampler.SampleUntil(1'000'000);
  ASSERT_EQ(shown.size(), 70u);
  for (size_t k = 0; k < shown.size(); ++k) EXPECT_EQ(shown[k], (k / 16) % 2 == 0) << k;
}

}  // namespace
