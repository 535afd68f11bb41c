/*
 * Forwards the player operations through one replaceable table of function pointers, so the
 * installed player writes straight into the caller's status.
 */
#include "music/module_player.h"

namespace music {
namespace {

// The pointers start null and no forward checks them.
ModulePlayer Player;

}  // namespace

void InstallModulePlayer(const ModulePlayer& player) {
  // Copied, so the caller's table need not outlive this call.
  Player = player;
}

void InitPlayer() {
  Player.InitPlayer();
}

void SetChannelVolumes(uint16_t volume1, uint16_t volume2, uint16_t volume3, uint16_t volume4) {
  Player.SetChannelVolumes(volume1, volume2, volume3, volume4);
}

void PlayModuleFile(uint16_t& status, uint16_t device, uint16_t mixRate, uint16_t skipVolumeSlides,
                    uint16_t repeatMode, std::string_view fileName) {
  Player.PlayModuleFile(status, device, mixRate, skipVolumeSlides, repeatMode, fileName);
}

void StopPlayer() {
  Player.StopPlayer();
}

}  // namespace music
