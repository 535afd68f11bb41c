#pragma once
// The audio device through SDL2: SDL's audio thread pulls the player's blocks in its
// callback. A machine without a device gets SDL's dummy driver, a null output that still
// runs in real time. The only part of the player that sees SDL.

#include <cstdint>

#include "player/audio_output.h"

namespace player {

class SdlOutput : public AudioOutput {
 public:
  SdlOutput() = default;
  ~SdlOutput() override;

  int Rate() const override { return Rate_; }
  void Open() override;
  void Start() override;
  uint64_t FrameNow() override;
  void Lock() override;
  void Unlock() override;
  void Close() override;

 private:
  static void Callback(void* self, uint8_t* stream, int bytes);
  void FollowCallback(double nowUs, uint64_t frames);
  void StartAudio();
  void StartDummyDriver();
  void StopAudio();
  uint32_t OpenDevice();

  bool AudioStarted_ = false;
  bool DummyDriver_ = false;
  bool Playing_ = false;
  bool Closed_ = false;
  uint32_t Device_ = 0;
  int Rate_ = 48000;
  int PeriodFrames_ = 0;
  // When the last callback's block was due by a clock that follows the callbacks, how long a
  // block lasts by it, and what the last callback rendered: to place changes in the output.
  double BlockUs_ = 0;
  double PeriodUs_ = 0;
  uint64_t CallbackFrame_ = 0;
  uint64_t CallbackFrames_ = 0;
};

}  // namespace player
