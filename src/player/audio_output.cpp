#include "player/audio_output.h"

#include <algorithm>
#include <cmath>

namespace player {
namespace {

// The BIOS's beep: the speaker's timer at 1193180 Hz / 1331, about 896 Hz; this long, this
// loud (of full scale).
constexpr double BeepHz = 1193180.0 / 1331;
constexpr int BeepMs = 100;
constexpr float BeepLevel = 0.25f;

}  // namespace

AudioOutput::~AudioOutput() {
  if (Source_) Source_->Disconnected();
}

void AudioOutput::Beep() {
  StartFor(BeepMs);
  const HeldOutput held(*this);
  BeepFrame_ = FrameNow();
  Beeping_ = true;
}

void AudioOutput::RenderBlock(std::span<float> out) {
  if (Source_) {
    Source_->Render(out, FramesOut_);
  } else {
    std::fill(out.begin(), out.end(), 0.0f);
  }
  const uint64_t frames = out.size() / 2;
  if (Beeping_) {
    const uint64_t beepFrames = uint64_t(Rate()) * BeepMs / 1000;
    for (uint64_t i = 0; i < frames; ++i) {
      const uint64_t frame = FramesOut_ + i;
      if (frame < BeepFrame_ || frame >= BeepFrame_ + beepFrames) continue;
      const double cycles = double(frame - BeepFrame_) * BeepHz / Rate();
      // At 48000 Hz a cycle is about 53.5 frames: frames 0 to 26 are high, then it flips.
      const float level = cycles - std::floor(cycles) < 0.5 ? BeepLevel : -BeepLevel;
      out[2 * i] += level;
      out[2 * i + 1] += level;
    }
    Beeping_ = FramesOut_ + frames < BeepFrame_ + beepFrames;
  }
  FramesOut_ += frames;
}

}  // namespace player
