#pragma once
// The audio device through SDL2: SDL's audio thread pulls the player's blocks in its
// callback. A machine without a device gets SDL's dummy driver, a null output that still
// runs in real time. The only part of the player that sees SDL. Nothing of SDL's audio is up
// (no device, no thread) while no sound is wanted: it opens for the first play, for the rest
// of the run, or for the bell's beep, until that has played out.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "player/audio_output.h"

namespace player {

class SdlOutput : public AudioOutput {
 public:
  SdlOutput();
  ~SdlOutput() override;

  // The rate asked of the device until it is open, then the one it gives.
  int Rate() const override { return Rate_; }
  void Start() override;
  void StartFor(int ms) override;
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
  void Open();
  uint32_t OpenDevice();
  void WaitForPace();
  void CloseWhenQuiet();
  void CloseDevice();
  double DevicePeriodUs() const;

  // Held while the device opens or closes, and along with the device's lock: the device that
  // Lock locked is the one Unlock unlocks.
  std::mutex Mutex_;
  bool AudioStarted_ = false;
  bool DummyDriver_ = false;
  bool Closed_ = false;
  uint32_t Device_ = 0;
  // A play started the output for the run. Until one does, a thread of its own (Closing_
  // while it runs) closes the device once what the bell wanted has played out: not before
  // QuietUs_, nor within two periods of the callback that rendered the beep's end
  // (BeepRenderedUs_).
  bool ForTheRun_ = false;
  std::thread Closer_;
  bool Closing_ = false;
  std::condition_variable Wake_;
  double QuietUs_ = 0;
  double BeepRenderedUs_ = 0;
  int Rate_;
  int PeriodFrames_ = 0;
  // A new device takes its first blocks at once, then one a period: once a callback comes a
  // period's part after the one before, what it renders waits behind a full buffer.
  double LastCallbackUs_ = 0;
  bool Paced_ = false;
  std::mutex PaceMutex_;
  std::condition_variable PaceFound_;
  // When the last callback's block was due by a clock that follows the callbacks, how long a
  // block lasts by it, and what the last callback rendered: to place changes in the output.
  double BlockUs_ = 0;
  double PeriodUs_ = 0;
  uint64_t CallbackFrame_ = 0;
  uint64_t CallbackFrames_ = 0;
};

}  // namespace player
