// The audio module of the web build, run inside the page's AudioWorklet: the engine player and
// its mix stage on the worklet output, driven by the page's messages (worklet_processor.js).
// It reads the modules from its own copy of the pack's files, by the names the program gives.

#include <emscripten.h>

#include <array>
#include <memory>

#include "music/module_player.h"
#include "player/engine_player.h"
#include "player/worklet_output.h"

namespace {

// The render quantum of Web Audio is 128 frames; room for more in case it grows.
constexpr size_t MaxBlockFrames = 1024;

std::unique_ptr<player::WorkletOutput> Output;
std::array<float, 2 * MaxBlockFrames> Block{};

}  // namespace

// Each change carries the audio context's frame the page's program made it at.
extern "C" {

EMSCRIPTEN_KEEPALIVE void kov_audio_start(int rate) {
  Output = std::make_unique<player::WorkletOutput>(rate);
  player::InstallEnginePlayer(*Output);
}

EMSCRIPTEN_KEEPALIVE void kov_audio_init(double frame) {
  Output->StampChange(uint64_t(frame));
  music::InitPlayer();
}

EMSCRIPTEN_KEEPALIVE void kov_audio_volumes(double frame, int volume1, int volume2, int volume3,
                                            int volume4) {
  Output->StampChange(uint64_t(frame));
  music::SetChannelVolumes(uint16_t(volume1), uint16_t(volume2), uint16_t(volume3),
                           uint16_t(volume4));
}

EMSCRIPTEN_KEEPALIVE int kov_audio_play(double frame, int device, int mixRate, int skipVolumeSlides,
                                        int repeatMode, const char* name, int nameBytes) {
  Output->StampChange(uint64_t(frame));
  uint16_t status = 0;
  music::PlayModuleFile(status, uint16_t(device), uint16_t(mixRate), uint16_t(skipVolumeSlides),
                        uint16_t(repeatMode), std::string_view(name, size_t(nameBytes)));
  return status;
}

EMSCRIPTEN_KEEPALIVE void kov_audio_stop(double frame) {
  Output->StampChange(uint64_t(frame));
  music::StopPlayer();
}

EMSCRIPTEN_KEEPALIVE void kov_audio_beep(double frame) {
  Output->StampChange(uint64_t(frame));
  Output->Beep();
}

// Changes that came too late for their frame (see WorkletOutput), for a benchmark.
EMSCRIPTEN_KEEPALIVE double kov_audio_late_changes() {
  return double(Output->LateChanges());
}
EMSCRIPTEN_KEEPALIVE double kov_audio_latest_change_frames() {
  return double(Output->LatestChangeFrames());
}

// The next block from the context's frame contextFrame on, interleaved stereo.
EMSCRIPTEN_KEEPALIVE float* kov_audio_render(int frames, double contextFrame) {
  const size_t count = std::min<size_t>(size_t(frames), MaxBlockFrames);
  Output->Play(std::span(Block.data(), count * 2), uint64_t(contextFrame));
  return Block.data();
}

}  // extern "C"
