#include "player/capture_output.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class SetClock final : public host::Clock {
 public:
  uint64_t NowUs() override { return Us; }
  uint64_t Us = 1'000;
};

constexpr size_t FramesIn(uint64_t us) {
  return size_t(us * player::CaptureRate / 1'000'000);
}

// What is kept grows with the clock up to the capacity exactly, not a block short of it, and
// stops there while the frames go on being counted.
TEST(CaptureOutput, KeepsUpToItsCapacityThenCountsOn) {
  SetClock clock;
  player::CaptureOutput capture(clock, player::CaptureOutput::Keep::Sound, 1);
  clock.Us += 250'000;
  capture.RenderUpToNow();
  EXPECT_EQ(capture.Captured().size(), 2 * FramesIn(250'000));
  clock.Us = 1'000 + 1'000'000;  // one second on: the capacity to the frame
  capture.RenderUpToNow();
  EXPECT_EQ(capture.Captured().size(), 2 * size_t(player::CaptureRate));
  clock.Us += 500'000;
  EXPECT_EQ(capture.FrameNow(), FramesIn(1'500'000));
  EXPECT_EQ(capture.Captured().size(), 2 * size_t(player::CaptureRate));
}

TEST(CaptureOutput, KeepingNothingRendersNothing) {
  SetClock clock;
  player::CaptureOutput capture(clock);
  clock.Us += 2'000'000;
  EXPECT_EQ(capture.FrameNow(), FramesIn(2'000'000));
  EXPECT_TRUE(capture.Captured().empty());
}

}  // namespace
