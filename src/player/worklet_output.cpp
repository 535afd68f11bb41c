#include "player/worklet_output.h"

#include <algorithm>

namespace player {

uint64_t WorkletOutput::FrameNow() {
  if (!Playing_) return FramesOut();
  // A change stamped before what has been played already is heard at once.
  const uint64_t stamped =
      ChangeFrame_ > FirstContextFrame_ ? ChangeFrame_ - FirstContextFrame_ : 0;
  if (stamped >= FramesOut()) return stamped;
  ++LateChanges_;
  LatestChangeFrames_ = std::max(LatestChangeFrames_, FramesOut() - stamped);
  return FramesOut();
}

void WorkletOutput::Play(std::span<float> out, uint64_t contextFrame) {
  if (!Playing_) {
    Playing_ = true;
    FirstContextFrame_ = contextFrame - FramesOut();
  }
  // The context skips frames only when it has been suspended and resumed: the output keeps
  // its place on the context's clock.
  const uint64_t expected = FirstContextFrame_ + FramesOut();
  if (contextFrame > expected) SkipFrames(contextFrame - expected);
  RenderBlock(out);
}

}  // namespace player
