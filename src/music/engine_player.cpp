#include "music/engine_player.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "music/mix_stage.h"
#include "music/mod_file.h"
#include "music/module_player.h"

namespace music {
namespace {

// The largest MOD a header can describe is just over 4 MiB; anything much bigger is not one.
constexpr off_t MaxModuleBytes = 8 << 20;
// One callback period is the latency of every volume step: 256 frames at 48 kHz is 5.3 ms.
constexpr Uint16 DevicePeriodFrames = 256;
constexpr int PreferredDeviceRate = 48000;
constexpr size_t RenderChunkFrames = 4096;
constexpr int ChannelCount = 4;

struct PlayerState {
  AudioOutput Output = AudioOutput::VirtualTime;
  host::Host* Clock = nullptr;
  uint64_t StartUs = 0;
  int OutputRate = CaptureRate;
  uint64_t FramesOut = 0;  // output frames since the install
  std::array<uint16_t, ChannelCount> Volumes{};
  std::unique_ptr<openmpt::module_ext> Module;
  openmpt::ext::interactive* Interactive = nullptr;
  MixStage Mix{};
  std::vector<float> Captured;
  // The audio device: SDL's audio started (or its dummy driver when nothing else works).
  bool AudioStarted = false;
  bool DummyDriver = false;
  SDL_AudioDeviceID Device = 0;
  // When the last callback ran and what it rendered, to place volume steps in the output.
  uint64_t CallbackUs = 0;
  uint64_t CallbackFrame = 0;
  uint64_t CallbackFrames = 0;
};

PlayerState State;
// The engine and the mix stage are touched only under this lock: the audio callback renders
// on its own thread.
std::mutex Lock;
bool KeepCapture = false;

uint64_t WallUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

size_t RenderSource(float* buffer, size_t frames) {
  try {
    return State.Module->read_interleaved_stereo(State.Mix.Sound.RenderRate, frames, buffer);
  } catch (const std::exception&) {
    return 0;
  }
}

void RenderFrames(std::span<float> out, uint64_t firstFrame) {
  if (!State.Module) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  Mix(State.Mix, out, firstFrame, RenderSource);
}

// Virtual time: brings the output up to the host's clock. Unheard and unkept sound is not
// rendered at all.
void RenderUpTo(uint64_t nowUs) {
  if (State.Output != AudioOutput::VirtualTime) return;
  const uint64_t target = (nowUs - State.StartUs) * uint64_t(State.OutputRate) / 1'000'000;
  const size_t capacity = size_t{MaxCaptureSeconds} * CaptureRate * 2;
  while (State.FramesOut < target) {
    const size_t frames = std::min<uint64_t>(target - State.FramesOut, RenderChunkFrames);
    if (!KeepCapture || State.Captured.size() + frames * 2 > capacity) {
      State.FramesOut = target;
      return;
    }
    const size_t at = State.Captured.size();
    State.Captured.resize(at + frames * 2);
    RenderFrames(std::span(State.Captured).subspan(at), State.FramesOut);
    State.FramesOut += frames;
  }
}

void RenderUpToClock() {
  if (State.Clock) RenderUpTo(State.Clock->NowUs());
}

// The output frame a change made now is heard at: on the device, as far into the next
// callback's block as the change came after the start of the last one, so 2 ms steps keep
// their spacing.
uint64_t ChangeFrame() {
  if (State.Output == AudioOutput::VirtualTime || State.CallbackFrames == 0) return State.FramesOut;
  const uint64_t sinceUs = WallUs() - State.CallbackUs;
  return State.CallbackFrame + State.CallbackFrames +
         sinceUs * uint64_t(State.OutputRate) / 1'000'000;
}

// Equal volumes are one gain in the mix stage; unequal ones keep their ratios through the
// engine's channel volumes, the loudest giving the gain.
void ApplyVolumes(uint64_t atFrame) {
  const uint16_t loudest = *std::max_element(State.Volumes.begin(), State.Volumes.end());
  ScheduleGain(State.Mix, loudest / 256.0f, atFrame);
  if (!State.Interactive) return;
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const double ratio = loudest == 0 ? 1.0 : double(State.Volumes[ch]) / loudest;
    State.Interactive->set_channel_volume(ch, ratio);
  }
}

void AudioCallback(void*, Uint8* stream, int bytes) {
  std::lock_guard<std::mutex> hold(Lock);
  const std::span<float> out(reinterpret_cast<float*>(stream), size_t(bytes) / sizeof(float));
  State.CallbackUs = WallUs();
  State.CallbackFrame = State.FramesOut;
  State.CallbackFrames = out.size() / 2;
  RenderFrames(out, State.FramesOut);
  State.FramesOut += State.CallbackFrames;
}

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

void StartAudio() {
  if (State.AudioStarted) return;
  // SDL's audio brings up its events, which would take SIGINT and SIGTERM for themselves and
  // leave the terminal host deaf to them. (The window host has SDL's events up already.)
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const int started = SDL_InitSubSystem(SDL_INIT_AUDIO);
  SDL_ResetHint(SDL_HINT_NO_SIGNAL_HANDLERS);
  if (started == 0) {
    State.AudioStarted = true;
    return;
  }
  // No audio on this machine: the dummy driver still runs the callback, in real time.
  State.DummyDriver = SDL_AudioInit("dummy") == 0;
  State.AudioStarted = State.DummyDriver;
}

void StopAudio() {
  if (!State.AudioStarted) return;
  if (State.DummyDriver) {
    SDL_AudioQuit();
  } else {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
  State.AudioStarted = false;
  State.DummyDriver = false;
}

SDL_AudioDeviceID OpenDevice() {
  SDL_AudioSpec want{};
  want.freq = PreferredDeviceRate;
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = DevicePeriodFrames;
  want.callback = AudioCallback;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID device =
      SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
  if (device != 0) State.OutputRate = have.freq;
  return device;
}

// Opens the output (paused) before a module starts; a device that will not open gives way to
// the null output.
void StartDevice() {
  const QuietStandardError quiet;
  StartAudio();
  if (!State.AudioStarted || State.Device != 0) return;
  State.Device = OpenDevice();
  if (State.Device != 0 || State.DummyDriver) return;
  StopAudio();
  State.DummyDriver = SDL_AudioInit("dummy") == 0;
  State.AudioStarted = State.DummyDriver;
  if (State.AudioStarted) State.Device = OpenDevice();
}

void StopDevice() {
  const QuietStandardError quiet;
  if (State.Device != 0) SDL_CloseAudioDevice(State.Device);
  State.Device = 0;
  State.CallbackFrames = 0;
  StopAudio();
}

// Reads the whole file, safely: whatever the name is, only a regular file is read.
uint16_t ReadModuleFile(std::string_view fileName, std::vector<uint8_t>& data) {
  // A name with a NUL in it would open a shorter name.
  if (fileName.find('\0') != std::string_view::npos) return play_status::NotAMod;
  const std::string name(fileName);
  // Non-blocking, so a FIFO without a writer or a device opens at once and is then refused.
  const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return play_status::NotAMod;
  struct Closer {
    int Fd;
    ~Closer() { close(Fd); }
  } const closer{fd};
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return play_status::NotAMod;
  if (info.st_size > MaxModuleBytes) return play_status::OutOfMemory;
  try {
    data.resize(static_cast<size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    return play_status::OutOfMemory;
  }
  size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return play_status::NotAMod;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  data.resize(got);
  return play_status::Playing;
}

uint16_t LoadModule(std::string_view fileName, uint16_t skipVolumeSlides, uint16_t repeatMode,
                    std::unique_ptr<openmpt::module_ext>& module) {
  std::vector<uint8_t> data;
  const uint16_t status = ReadModuleFile(fileName, data);
  if (status != play_status::Playing) return status;
  const std::optional<ModLayout> layout = ReadModLayout(data);
  if (!layout) return play_status::NotAMod;
  if (skipVolumeSlides != 0) RemoveVolumeSlides(data, *layout);
  if (repeatMode == RepeatForever) RestartAtFirstPosition(data);
  try {
    module = std::make_unique<openmpt::module_ext>(data);
  } catch (const std::bad_alloc&) {
    return play_status::OutOfMemory;
  } catch (const std::exception&) {
    return play_status::NotAMod;
  }
  module->set_repeat_count(repeatMode == RepeatForever ? -1 : 0);
  return play_status::Playing;
}

void InitEnginePlayer() {
  if (State.Output != AudioOutput::Device) return;
  const QuietStandardError quiet;
  StartAudio();
}

void SetEngineVolumes(uint16_t volume1, uint16_t volume2, uint16_t volume3, uint16_t volume4) {
  std::lock_guard<std::mutex> hold(Lock);
  RenderUpToClock();
  State.Volumes = {uint16_t(volume1 & 0xFF), uint16_t(volume2 & 0xFF), uint16_t(volume3 & 0xFF),
                   uint16_t(volume4 & 0xFF)};
  if (State.Module) ApplyVolumes(ChangeFrame());
}

void PlayEngineModule(uint16_t& status, uint16_t device, uint16_t mixRate,
                      uint16_t skipVolumeSlides, uint16_t repeatMode, std::string_view fileName) {
  if (State.Module) {
    status = play_status::AlreadyPlaying;
    return;
  }
  std::unique_ptr<openmpt::module_ext> module;
  status = LoadModule(fileName, skipVolumeSlides, repeatMode, module);
  if (status != play_status::Playing) return;
  if (State.Output == AudioOutput::Device) StartDevice();
  {
    std::lock_guard<std::mutex> hold(Lock);
    RenderUpToClock();
    State.Module = std::move(module);
    State.Interactive = static_cast<openmpt::ext::interactive*>(
        State.Module->get_interface(openmpt::ext::interactive_id));
    const uint16_t loudest = *std::max_element(State.Volumes.begin(), State.Volumes.end());
    StartMixStage(State.Mix, DeviceSoundFor(device, mixRate), State.OutputRate, loudest / 256.0f);
    ApplyVolumes(State.FramesOut);
  }
  if (State.Device != 0) SDL_PauseAudioDevice(State.Device, 0);
}

void StopEnginePlayer() {
  std::unique_ptr<openmpt::module_ext> module;
  {
    std::lock_guard<std::mutex> hold(Lock);
    RenderUpToClock();
    module = std::move(State.Module);
    State.Interactive = nullptr;
  }
  // Outside the lock: closing waits for a callback that may be waiting for it.
  StopDevice();
}

constexpr ModulePlayer EnginePlayer = {InitEnginePlayer, SetEngineVolumes, PlayEngineModule,
                                       StopEnginePlayer};

}  // namespace

void InstallEnginePlayer(host::Host& host, AudioOutput output) {
  // The last run's timeline is over, and its host may be gone.
  State.Clock = nullptr;
  StopEnginePlayer();
  {
    std::lock_guard<std::mutex> hold(Lock);
    State = PlayerState{};
    State.Output = output;
    State.Clock = output == AudioOutput::VirtualTime ? &host : nullptr;
    State.StartUs = host.NowUs();
  }
  InstallModulePlayer(EnginePlayer);
}

void KeepCapturedAudio(bool keep) {
  KeepCapture = keep;
}

std::span<const float> CapturedAudio() {
  return State.Captured;
}

void RenderUpToNow() {
  std::lock_guard<std::mutex> hold(Lock);
  RenderUpToClock();
}

}  // namespace music
