#pragma once
// The output inside the browser's AudioWorklet: the audio thread pulls 128-frame blocks from
// the player as it plays them. Changes come from the page's thread stamped with the output
// frame they were made at (the page reads the audio clock), and are placed there.

#include <cstdint>
#include <span>

#include "player/audio_output.h"

namespace player {

class WorkletOutput : public AudioOutput {
 public:
  explicit WorkletOutput(int rate) : Rate_(rate) {}

  int Rate() const override { return Rate_; }
  // The stamp of the change being made, in the output's own frames.
  uint64_t FrameNow() override;

  // The next change was made at the audio context's frame contextFrame.
  void StampChange(uint64_t contextFrame) { ChangeFrame_ = contextFrame; }
  // The block the audio thread plays from the context's frame contextFrame on.
  void Play(std::span<float> out, uint64_t contextFrame);

  // Changes that came after their frame had been played, and the latest of them in frames.
  uint64_t LateChanges() const { return LateChanges_; }
  uint64_t LatestChangeFrames() const { return LatestChangeFrames_; }

 private:
  int Rate_;
  bool Playing_ = false;
  uint64_t FirstContextFrame_ = 0;  // the context's frame of the output's frame 0
  uint64_t ChangeFrame_ = 0;
  uint64_t LateChanges_ = 0;
  uint64_t LatestChangeFrames_ = 0;
};

}  // namespace player
