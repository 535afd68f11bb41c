#pragma once
// The output in a host's virtual time, for the headless runs (tests, snapshots, recordings):
// nothing is heard; before every change the player's sound is rendered up to the host's
// clock, and a run can keep what was rendered.

#include <cstdint>
#include <span>
#include <vector>

#include "host/host.h"
#include "player/audio_output.h"

namespace player {

constexpr int CaptureRate = 48000;
constexpr int MaxCaptureSeconds = 600;

class CaptureOutput : public AudioOutput {
 public:
  // From the clock's now on. Kept: interleaved stereo at CaptureRate, at most maxSeconds of
  // it; not kept, nothing is rendered at all.
  enum class Keep { Nothing, Sound };
  explicit CaptureOutput(host::Clock& clock, Keep keep = Keep::Nothing,
                         int maxSeconds = MaxCaptureSeconds);

  int Rate() const override { return CaptureRate; }
  uint64_t FrameNow() override;

  // Renders up to the clock now (the end of a run, or a test's look).
  void RenderUpToNow();
  std::span<const float> Captured() const { return Captured_; }

 private:
  host::Clock& Clock_;
  uint64_t StartUs_;
  bool Keep_;
  size_t Capacity_;  // floats
  std::vector<float> Captured_;
};

}  // namespace player
