#include "player/capture_output.h"

#include <algorithm>

namespace player {
namespace {

constexpr size_t RenderChunkFrames = 4096;

}  // namespace

CaptureOutput::CaptureOutput(host::Clock& clock, Keep keep, int maxSeconds)
    : Clock_(clock),
      StartUs_(clock.NowUs()),
      Keep_(keep == Keep::Sound),
      Capacity_(size_t(maxSeconds) * CaptureRate * 2) {}

uint64_t CaptureOutput::FrameNow() {
  RenderUpToNow();
  return FramesOut();
}

// Unheard and unkept sound is not rendered at all.
void CaptureOutput::RenderUpToNow() {
  const uint64_t target = (Clock_.NowUs() - StartUs_) * uint64_t{CaptureRate} / 1'000'000;
  while (FramesOut() < target) {
    const size_t frames = std::min<uint64_t>(target - FramesOut(), RenderChunkFrames);
    if (!Keep_ || Captured_.size() + frames * 2 > Capacity_) {
      SkipFrames(target - FramesOut());
      return;
    }
    const size_t at = Captured_.size();
    Captured_.resize(at + frames * 2);
    RenderBlock(std::span(Captured_).subspan(at));
  }
}

}  // namespace player
