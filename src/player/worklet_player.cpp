/*
 * Passes the module player's calls on to the page's Module.kovAudio object; no sound is rendered
 * here. Installing hands the music module a table of functions, each going through a small
 * JavaScript bridge. Only play suspends the program for an answer; the beep bypasses the table.
 */
#include "player/worklet_player.h"

#include <emscripten.h>

#include <cstdint>
#include <string_view>

#include "music/module_player.h"

// The page's side, in worklet_player.js.
EM_JS(void, kov_worklet_init, (), { Module.kovAudio.init(); });
EM_JS(void, kov_worklet_volumes, (int volume1, int volume2, int volume3, int volume4), {
  Module.kovAudio.volumes([ volume1, volume2, volume3, volume4 ]);
});
// Asyncify unwinds the C++ stack here and rewinds it once the page calls wakeUp, whose argument
// becomes the returned int.
EM_JS(int, kov_worklet_play,
      (int device, int mixRate, int skipVolumeSlides, int repeatMode, const char* name,
       int nameBytes),
      {
        return Asyncify.handleSleep(function(wakeUp) {
          // slice copies the name out of the heap; its length is needed because a string_view need
          // not end in a zero.
          Module.kovAudio.play(device, mixRate, skipVolumeSlides, repeatMode,
                               HEAPU8.slice(name, name + nameBytes), wakeUp);
        });
      });
EM_JS(void, kov_worklet_stop, (), { Module.kovAudio.stop(); });
EM_JS(void, kov_worklet_beep, (), { Module.kovAudio.beep(); });

namespace player {
namespace {

void InitWorkletPlayer() {
  kov_worklet_init();
}

void SetWorkletVolumes(uint16_t volume1, uint16_t volume2, uint16_t volume3, uint16_t volume4) {
  kov_worklet_volumes(volume1, volume2, volume3, volume4);
}

void PlayWorkletModule(uint16_t& status, uint16_t device, uint16_t mixRate,
                       uint16_t skipVolumeSlides, uint16_t repeatMode, std::string_view fileName) {
  status = uint16_t(kov_worklet_play(device, mixRate, skipVolumeSlides, repeatMode, fileName.data(),
                                     int(fileName.size())));
}

void StopWorkletPlayer() {
  kov_worklet_stop();
}

// Filled by position: init and stop share a signature, so swapping them would still compile.
constexpr music::ModulePlayer WorkletPlayer = {InitWorkletPlayer, SetWorkletVolumes,
                                               PlayWorkletModule, StopWorkletPlayer};

}  // namespace

void InstallWorkletPlayer() {
  music::InstallModulePlayer(WorkletPlayer);
}

void BeepWorkletOutput() {
  kov_worklet_beep();
}

}  // namespace player
