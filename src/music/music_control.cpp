#include "music/music_control.h"

#include <string>

#include "music/device_menu.h"
#include "music/module_player.h"
#include "screen/console.h"

namespace music {
namespace {

constexpr std::string_view SecondModule = "KOV2.DAT";
constexpr size_t MaxNameLength = 255;
constexpr uint8_t MenuAttr = 15;  // white on black: the colour the menu clears the screen in

struct MusicControlState {
  uint16_t SoundDevice = 0;
  std::string ModuleFileName;
  uint16_t PlayStatus = 0;
  uint16_t RepeatMode = 0;
};

MusicControlState State;

std::string_view StatusMessage(uint16_t status) {
  switch (status) {
    case play_status::NotAMod:
      return "Not a mod";
    case play_status::AlreadyPlaying:
      return "Already playing";
    case play_status::OutOfMemory:
      return "Out of memory";
    default:
      return {};
  }
}

// Goes from 255 to 1 in 255 steps of 2 ms, about half a second, and never sends 0.
void FadeDown() {
  RampVolume(1, 255, 2);
}

}  // namespace

uint16_t SoundDevice() {
  return State.SoundDevice;
}

uint16_t PlayStatus() {
  return State.PlayStatus;
}

std::string_view ModuleFileName() {
  return State.ModuleFileName;
}

std::string_view PlayStatusMessage() {
  return StatusMessage(State.PlayStatus);
}

void SetupMusic(std::string_view fileName) {
  InitPlayer();
  screen::SetTextAttr(MenuAttr);
  RunDeviceMenu(State.SoundDevice);
  if (State.SoundDevice != NoSound) StartModule(fileName);
}

void StartModule(std::string_view fileName) {
  State.ModuleFileName = fileName.substr(0, MaxNameLength);
  State.RepeatMode = RepeatForever;
  // Set before the play, so the module does not start at the level a fade left behind.
  SetChannelVolumes(255, 255, 255, 255);
  PlayModuleFile(State.PlayStatus, State.SoundDevice, MixRate(), SkipVolumeSlides(),
                 State.RepeatMode, State.ModuleFileName);
  const std::string_view message = StatusMessage(State.PlayStatus);
  if (message.empty()) return;
  screen::WriteText(message);
  screen::EndLine();
}

void RampVolume(int16_t low, int16_t high, int16_t stepDelayMs) {
  for (int v = high; v >= low; --v) {
    const auto volume = static_cast<uint16_t>(v);
    SetChannelVolumes(volume, volume, volume, volume);
    screen::DelayMs(static_cast<uint16_t>(stepDelayMs));
  }
}

void HandOverMusic() {
  // Runs even with NoSound, so the wait is the same.
  FadeDown();
  if (State.SoundDevice == NoSound) return;
  StopPlayer();
  InitPlayer();
  StartModule(SecondModule);
  // Sends 255, then 254, and leaves the volume at 254.
  RampVolume(254, 255, 2);
}

void ShutDownMusic() {
  if (State.SoundDevice == NoSound) return;
  FadeDown();
  StopPlayer();
}

void ZeroMusicControlState() {
  State = MusicControlState{};
}

}  // namespace music
