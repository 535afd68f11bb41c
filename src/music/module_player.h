#pragma once
// The module player's four operations as music control calls them. Whoever owns the audio
// installs a player at start-up (the engine-backed one, or a test's recording fake), so the
// logic here never sees an engine or audio header. A header only: the players need nothing
// else of the music logic.

#include <cstdint>
#include <string_view>

namespace music {

// What PlayModuleFile writes into its status.
namespace play_status {
constexpr uint16_t Playing = 0;
constexpr uint16_t NotAMod = 1;  // cannot be opened, is not a MOD, or is cut short
constexpr uint16_t AlreadyPlaying = 2;
constexpr uint16_t OutOfMemory = 4;
}  // namespace play_status

// RepeatMode 4: after the song's last order position, go on from the first, endlessly.
constexpr uint16_t RepeatForever = 4;

struct ModulePlayer {
  void (*InitPlayer)() = nullptr;
  // One volume 0..255 per channel (the low byte counts): loudness is volume/256.
  void (*SetChannelVolumes)(uint16_t volume1, uint16_t volume2, uint16_t volume3,
                            uint16_t volume4) = nullptr;
  // Loads the file and starts it in the background; writes status before it returns.
  void (*PlayModuleFile)(uint16_t& status, uint16_t device, uint16_t mixRate,
                         uint16_t skipVolumeSlides, uint16_t repeatMode,
                         std::string_view fileName) = nullptr;
  // Stops the music and frees the module; nothing when nothing plays.
  void (*StopPlayer)() = nullptr;
};

namespace detail {
inline ModulePlayer Installed;
}  // namespace detail

// Every operation below goes to the player installed last; one must be installed first.
inline void InstallModulePlayer(const ModulePlayer& player) {
  detail::Installed = player;
}

inline void InitPlayer() {
  detail::Installed.InitPlayer();
}
inline void SetChannelVolumes(uint16_t volume1, uint16_t volume2, uint16_t volume3,
                              uint16_t volume4) {
  detail::Installed.SetChannelVolumes(volume1, volume2, volume3, volume4);
}
inline void PlayModuleFile(uint16_t& status, uint16_t device, uint16_t mixRate,
                           uint16_t skipVolumeSlides, uint16_t repeatMode,
                           std::string_view fileName) {
  detail::Installed.PlayModuleFile(status, device, mixRate, skipVolumeSlides, repeatMode, fileName);
}
inline void StopPlayer() {
  detail::Installed.StopPlayer();
}

}  // namespace music
