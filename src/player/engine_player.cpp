#include "player/engine_player.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <libopenmpt/libopenmpt_ext.hpp>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "music/module_player.h"
#include "player/mix_stage.h"
#include "player/mod_file.h"

namespace player {
namespace {

namespace play_status = music::play_status;
using music::RepeatForever;

// The largest MOD a header can describe is just over 4 MiB; anything much bigger is not one.
constexpr off_t MaxModuleBytes = 8 << 20;
constexpr int ChannelCount = 4;

// A module heard from the output frame its play was made at until the one its stop was.
struct Play {
  std::unique_ptr<openmpt::module_ext> Module;
  openmpt::ext::interactive* Interactive = nullptr;
  MixStage Mix{};
  uint64_t StartFrame = 0;
  uint64_t EndFrame = UINT64_MAX;
};

struct PlayerState {
  AudioOutput* Output = nullptr;
  std::array<uint16_t, ChannelCount> Volumes{};
  Play Playing;
  // The module last stopped, until the output has played up to its stop: the output renders
  // ahead of what is heard, and the stop is heard at its own time, after the ramp before it.
  Play Stopped;
};

PlayerState State;

// The part of the block from firstFrame that falls in the play's time.
void RenderPlay(Play& play, std::span<float> out, uint64_t firstFrame) {
  const uint64_t from = std::max(firstFrame, play.StartFrame);
  const uint64_t to = std::min(firstFrame + out.size() / 2, play.EndFrame);
  if (!play.Module || from >= to) return;
  auto render = [&play](float* buffer, size_t frames) -> size_t {
    try {
      return play.Module->read_interleaved_stereo(play.Mix.Sound.RenderRate, frames, buffer);
    } catch (const std::exception&) {
      return 0;
    }
  };
  Mix(play.Mix, out.subspan(2 * (from - firstFrame), 2 * (to - from)), from, render);
}

// What the output pulls, on its own thread or in its own time, while nothing else touches
// the state.
class EngineSource : public SoundSource {
 public:
  void Render(std::span<float> out, uint64_t firstFrame) override {
    std::fill(out.begin(), out.end(), 0.0f);
    RenderPlay(State.Stopped, out, firstFrame);
    RenderPlay(State.Playing, out, firstFrame);
    // Played up to its stop: its memory goes.
    if (State.Stopped.Module && firstFrame + out.size() / 2 >= State.Stopped.EndFrame)
      State.Stopped = Play{};
  }
  void Disconnected() override { State = PlayerState{}; }
};

EngineSource Source;

// Equal volumes are one gain in the mix stage; unequal ones keep their ratios through the
// engine's channel volumes, the loudest giving the gain.
void ApplyVolumes(uint64_t atFrame) {
  const uint16_t loudest = *std::max_element(State.Volumes.begin(), State.Volumes.end());
  ScheduleGain(State.Playing.Mix, loudest / 256.0f, atFrame);
  if (!State.Playing.Interactive) return;
  for (int ch = 0; ch < ChannelCount; ++ch) {
    const double ratio = loudest == 0 ? 1.0 : double(State.Volumes[ch]) / loudest;
    State.Playing.Interactive->set_channel_volume(ch, ratio);
  }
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

// The output opens only when a play or the bell wants sound.
void InitEnginePlayer() {}

void SetEngineVolumes(uint16_t volume1, uint16_t volume2, uint16_t volume3, uint16_t volume4) {
  if (!State.Output) return;
  const HeldOutput held(*State.Output);
  const uint64_t frame = State.Output->FrameNow();
  State.Volumes = {uint16_t(volume1 & 0xFF), uint16_t(volume2 & 0xFF), uint16_t(volume3 & 0xFF),
                   uint16_t(volume4 & 0xFF)};
  if (State.Playing.Module) ApplyVolumes(frame);
}

void PlayEngineModule(uint16_t& status, uint16_t device, uint16_t mixRate,
                      uint16_t skipVolumeSlides, uint16_t repeatMode, std::string_view fileName) {
  if (State.Playing.Module) {
    status = play_status::AlreadyPlaying;
    return;
  }
  std::unique_ptr<openmpt::module_ext> module;
  status = LoadModule(fileName, skipVolumeSlides, repeatMode, module);
  if (status != play_status::Playing || !State.Output) return;
  State.Output->Start();
  const HeldOutput held(*State.Output);
  const uint64_t frame = State.Output->FrameNow();
  Play& play = State.Playing;
  play.Module = std::move(module);
  play.Interactive = static_cast<openmpt::ext::interactive*>(
      play.Module->get_interface(openmpt::ext::interactive_id));
  play.StartFrame = frame;
  play.EndFrame = UINT64_MAX;
  const uint16_t loudest = *std::max_element(State.Volumes.begin(), State.Volumes.end());
  StartMixStage(play.Mix, DeviceSoundFor(device, mixRate), State.Output->Rate(), loudest / 256.0f);
  ApplyVolumes(frame);
}

// Heard until the output frame of the stop, then the output plays on, silent, until the end
// of the run.
void StopEnginePlayer() {
  if (!State.Output) return;
  Play earlier;
  {
    const HeldOutput held(*State.Output);
    const uint64_t frame = State.Output->FrameNow();
    if (!State.Playing.Module) return;
    earlier = std::move(State.Stopped);
    State.Stopped = std::move(State.Playing);
    State.Stopped.EndFrame = frame;
    State.Playing = Play{};
  }
}

constexpr music::ModulePlayer EnginePlayer = {InitEnginePlayer, SetEngineVolumes, PlayEngineModule,
                                              StopEnginePlayer};

}  // namespace

void InstallEnginePlayer(AudioOutput& output) {
  if (State.Output) {
    // The last run's output lives on, so it is held while it lets the engine go.
    const HeldOutput held(*State.Output);
    State.Output->Connect(nullptr);
  }
  State = PlayerState{};
  const HeldOutput held(output);
  State.Output = &output;
  output.Connect(&Source);
  music::InstallModulePlayer(EnginePlayer);
}

}  // namespace player
