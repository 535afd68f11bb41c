#include "player/audio_output.h"

#include <algorithm>

namespace player {

AudioOutput::~AudioOutput() {
  if (Source_) Source_->Disconnected();
}

void AudioOutput::RenderBlock(std::span<float> out) {
  if (Source_) {
    Source_->Render(out, FramesOut_);
  } else {
    std::fill(out.begin(), out.end(), 0.0f);
  }
  // Sound heard over the player's (a beep, say) is added to out here, after its block.
  FramesOut_ += out.size() / 2;
}

}  // namespace player
