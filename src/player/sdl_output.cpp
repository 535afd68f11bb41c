#include "player/sdl_output.h"

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <span>

#include "host/core/clock.h"

namespace player {
namespace {

// One callback period is the latency of every volume step. A desktop sound server needs
// 20 ms or more to be fed without drops (PulseAudio dropped pieces with 5 ms; with 30 ms, one of
// 7.5 ms in a minute on a loaded machine): 1920 frames at 48 kHz is 40 ms.
constexpr int PreferredDeviceRate = 48000;
constexpr Uint16 DevicePeriodFrames = PreferredDeviceRate * 40 / 1000;
// The clock that places changes follows the callbacks this slowly, and starts again from the
// next callback when one comes this many periods off it.
constexpr double ClockFollowHz = 1.0;
constexpr double LostClockPeriods = 2.0;
// A callback this far into a period after the one before was made to wait by the device.
constexpr double PacedPeriods = 0.5;
// A device that takes this many periods without a wait is played on all the same.
constexpr int MostPeriodsUnpaced = 8;

// The audio libraries under SDL (ALSA's above all) print their complaints on standard error,
// which is the terminal host's screen: they are silenced while the output is set up.
class QuietStandardError {
 public:
  QuietStandardError() : Saved_(dup(STDERR_FILENO)) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
      dup2(null, STDERR_FILENO);
      close(null);
    }
  }
  ~QuietStandardError() {
    if (Saved_ < 0) return;
    dup2(Saved_, STDERR_FILENO);
    close(Saved_);
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int Saved_;
};

}  // namespace

SdlOutput::SdlOutput() : Rate_(PreferredDeviceRate) {}

SdlOutput::~SdlOutput() {
  Close();
}

void SdlOutput::Callback(void* self, uint8_t* stream, int bytes) {
  auto& output = *static_cast<SdlOutput*>(self);
  const std::span<float> out(reinterpret_cast<float*>(stream), size_t(bytes) / sizeof(float));
  const double nowUs = double(host::MonotonicNowUs());
  const uint64_t frames = out.size() / 2;
  if (!output.Paced_) {
    const double periodUs = double(frames) * 1e6 / output.Rate_;
    if (output.LastCallbackUs_ != 0 && nowUs - output.LastCallbackUs_ >= PacedPeriods * periodUs) {
      {
        const std::lock_guard lock(output.PaceMutex_);
        output.Paced_ = true;
      }
      output.PaceFound_.notify_all();
    }
    output.LastCallbackUs_ = nowUs;
    // The clock starts from the first block that keeps the device's pace.
    output.CallbackFrames_ = 0;
  }
  output.FollowCallback(nowUs, frames);
  output.CallbackFrame_ = output.FramesOut();
  output.CallbackFrames_ = frames;
  const bool beeping = output.Beeping();
  output.RenderBlock(out);
  if (beeping && !output.Beeping()) output.BeepRenderedUs_ = nowUs;
}

void SdlOutput::StartAudio() {
  if (AudioStarted_) return;
  // SDL's audio brings up its events, which would take SIGINT and SIGTERM for themselves and
  // leave the terminal host deaf to them. (The window host has SDL's events up already.)
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const int started = SDL_InitSubSystem(SDL_INIT_AUDIO);
  SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
  if (started == 0) {
    AudioStarted_ = true;
    return;
  }
  StartDummyDriver();
}

// No audio on this machine: the dummy driver still runs the callback, in real time.
void SdlOutput::StartDummyDriver() {
  DummyDriver_ = SDL_AudioInit("dummy") == 0;
  AudioStarted_ = DummyDriver_;
}

void SdlOutput::StopAudio() {
  if (!AudioStarted_) return;
  if (DummyDriver_) {
    SDL_AudioQuit();
  } else {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  AudioStarted_ = false;
  DummyDriver_ = false;
}

uint32_t SdlOutput::OpenDevice() {
  SDL_AudioSpec want{};
  want.freq = PreferredDeviceRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = DevicePeriodFrames;
  want.callback = Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device != 0) {
    Rate_ = have.freq;
    PeriodFrames_ = have.samples;
  }
  return device;
}

// Playing, at the device's pace; a device that will not open gives way to the null output.
void SdlOutput::Open() {
  const QuietStandardError quiet;
  StartAudio();
  if (!AudioStarted_) return;
  Device_ = OpenDevice();
  if (Device_ == 0 && !DummyDriver_) {
    StopAudio();
    StartDummyDriver();
    if (AudioStarted_) Device_ = OpenDevice();
  }
  if (Device_ == 0) return;
  Paced_ = false;
  LastCallbackUs_ = 0;
  SDL_PauseAudioDevice(Device_, 0);
  WaitForPace();
}

// The blocks a new stream takes at once would be heard sooner than any later change, which
// waits behind a full buffer: what the first play renders goes after them, at the pace.
void SdlOutput::WaitForPace() {
  std::unique_lock lock(PaceMutex_);
  const auto periods = std::chrono::microseconds(int64_t(MostPeriodsUnpaced * DevicePeriodUs()));
  PaceFound_.wait_for(lock, periods, [this] { return Paced_; });
}

double SdlOutput::DevicePeriodUs() const {
  return 1e6 * PeriodFrames_ / std::max(1, Rate_);
}

void SdlOutput::Start() {
  const std::lock_guard lock(Mutex_);
  if (Closed_) return;
  ForTheRun_ = true;
  Wake_.notify_all();
  if (Device_ == 0) Open();
}

void SdlOutput::StartFor(int ms) {
  const std::lock_guard lock(Mutex_);
  if (Closed_) return;
  if (Device_ == 0) Open();
  if (Device_ == 0 || ForTheRun_) return;
  // Rendered within a period of its end, heard within two more.
  QuietUs_ = std::max(QuietUs_, double(host::MonotonicNowUs()) + ms * 1e3 + 3 * DevicePeriodUs());
  if (Closing_) return;
  if (Closer_.joinable()) Closer_.join();  // done: it cleared Closing_ as its last step
  Closing_ = true;
  Closer_ = std::thread(&SdlOutput::CloseWhenQuiet, this);
}

void SdlOutput::CloseWhenQuiet() {
  std::unique_lock lock(Mutex_);
  while (!Closed_ && !ForTheRun_ && Device_ != 0) {
    const double nowUs = double(host::MonotonicNowUs());
    if (nowUs >= QuietUs_) {
      SDL_LockAudioDevice(Device_);
      const double quietUs =
          Beeping() ? nowUs + DevicePeriodUs() : BeepRenderedUs_ + 2 * DevicePeriodUs();
      SDL_UnlockAudioDevice(Device_);
      if (nowUs >= quietUs) {
        CloseDevice();
        break;
      }
      QuietUs_ = quietUs;
    }
    Wake_.wait_for(lock, std::chrono::microseconds(int64_t(QuietUs_ - nowUs) + 1));
  }
  Closing_ = false;
}

// A second-order delay-locked loop, as audio servers time their periods: when the last block
// was due and how long a block lasts follow the callbacks slowly, so a callback that comes
// early or late (a loaded machine, a sound server's timing) moves no change, and a device
// that takes its blocks slower or faster than its rate says still gets each change in place.
void SdlOutput::FollowCallback(double nowUs, uint64_t frames) {
  const double periodUs = double(frames) * 1e6 / Rate_;
  const double dueUs = BlockUs_ + PeriodUs_;
  const double error = nowUs - dueUs;
  if (frames != CallbackFrames_ || std::fabs(error) > LostClockPeriods * periodUs) {
    BlockUs_ = nowUs;
    PeriodUs_ = periodUs;
    return;
  }
  const double omega = 2 * std::numbers::pi * ClockFollowHz * periodUs / 1e6;
  BlockUs_ = dueUs + std::numbers::sqrt2 * omega * error;
  PeriodUs_ += omega * omega * error;
}

// As far into the next callback's block as the change came after the last one was due, so
// 2 ms steps keep their spacing; one that came before it was due goes at the block's start.
uint64_t SdlOutput::FrameNow() {
  if (CallbackFrames_ == 0) return FramesOut();
  const double sinceUs = std::max(0.0, double(host::MonotonicNowUs()) - BlockUs_);
  return CallbackFrame_ + CallbackFrames_ + uint64_t(sinceUs * double(CallbackFrames_) / PeriodUs_);
}

void SdlOutput::Lock() {
  Mutex_.lock();
  if (Device_ != 0) SDL_LockAudioDevice(Device_);
}

void SdlOutput::Unlock() {
  if (Device_ != 0) SDL_UnlockAudioDevice(Device_);
  Mutex_.unlock();
}

void SdlOutput::CloseDevice() {
  if (Device_ != 0) SDL_CloseAudioDevice(Device_);
  Device_ = 0;
  CallbackFrames_ = 0;
  StopAudio();
}

// The last block handed to the device plays within two periods of its callback.
void SdlOutput::Close() {
  {
    const std::lock_guard lock(Mutex_);
    if (Closed_) return;
    Closed_ = true;
  }
  Wake_.notify_all();
  if (Closer_.joinable()) Closer_.join();
  const QuietStandardError quiet;
  if (Device_ != 0) SDL_Delay(Uint32(2 * DevicePeriodUs() / 1e3 + 1));
  CloseDevice();
}

}  // namespace player
