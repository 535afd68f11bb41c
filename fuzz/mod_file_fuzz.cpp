// Any bytes as a module file, through what the player does with it. First what it does before
// the engine sees it: the header check, then the volume-slide and restart patches, which must
// stay inside the file and touch nothing but pattern cells and the restart byte. Then the
// whole way, as music control plays a file: the real engine loads it (through the player's
// own patches), and a few blocks come out of the mix stage at a device, rate and volumes the
// module's title bytes choose, which the player ignores. The sound must be numbers.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture_file.h"
#include "music/module_player.h"
#include "player/audio_output.h"
#include "player/engine_player.h"
#include "player/mod_file.h"

namespace {

constexpr int OutputRate = 48000;
constexpr size_t BlockFrames = 1024;
constexpr int Blocks = 4;

// An output whose blocks the fuzzer pulls itself.
class PulledOutput final : public player::AudioOutput {
 public:
  int Rate() const override { return OutputRate; }
  uint64_t FrameNow() override { return FramesOut(); }
  void Pull(std::vector<float>& block) { RenderBlock(block); }
};

PulledOutput& Output() {
  static PulledOutput output;
  static const bool installed = [] {
    player::InstallEnginePlayer(output);
    music::InitPlayer();
    return true;
  }();
  (void)installed;
  return output;
}

void CheckPatches(const uint8_t* data, size_t size) {
  // On the heap at its exact size, so the address sanitizer sees any stray access.
  std::vector<uint8_t> file(data, data + size);
  const std::optional<player::ModLayout> layout = player::ReadModLayout(file);
  if (!layout) return;
  if (layout->AnnouncedBytes > size || layout->Patterns == 0) std::abort();

  player::RemoveVolumeSlides(file, *layout);
  player::RestartAtFirstPosition(file);
  // Header (20 + 31 x 30 sample headers + length, restart, 128 orders, signature) = 1084.
  constexpr size_t PatternStart = 1084;
  constexpr size_t RestartByte = 951;
  const size_t patternEnd = PatternStart + layout->Patterns * 1024;
  for (size_t i = 0; i < size; ++i) {
    const bool patchable = i == RestartByte || (i >= PatternStart && i < patternEnd);
    if (!patchable && file[i] != data[i]) std::abort();
  }
}

void PlayAndRender(const uint8_t* data, size_t size) {
  if (size < 4) return;
  WriteFixture(data, size);

  // The device menu's devices: the speaker, a DAC, the Sound Blaster, the Disney Sound Source.
  static constexpr uint16_t Devices[] = {0, 1, 7, 11};
  const uint16_t device = Devices[data[0] % 4];
  const uint16_t mixRate = uint16_t(4000 + data[1] * 180);  // past both ends of the range
  const uint16_t skipVolumeSlides = data[2] & 1;
  const uint16_t repeatMode = (data[2] & 2) ? music::RepeatForever : 0;
  PulledOutput& output = Output();
  music::SetChannelVolumes(data[3], data[3], uint16_t(data[3] * 7), 255);
  uint16_t status = 0xFFFF;
  music::PlayModuleFile(status, device, mixRate, skipVolumeSlides, repeatMode, FixturePath());
  namespace play_status = music::play_status;
  if (status != play_status::Playing && status != play_status::NotAMod &&
      status != play_status::OutOfMemory)
    std::abort();
  if (status != play_status::Playing) return;
  std::vector<float> block(2 * BlockFrames);
  for (int i = 0; i < Blocks; ++i) {
    if (i == Blocks / 2) music::SetChannelVolumes(0, 64, 128, 255);  // a ramp in the mix
    output.Pull(block);
    for (const float sample : block)
      if (!std::isfinite(sample)) std::abort();
  }
  music::StopPlayer();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CheckPatches(data, size);
  PlayAndRender(data, size);
  return 0;
}
