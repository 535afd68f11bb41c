#pragma once
// The music around the intro and the browser: the device menu and first module at start-up,
// the swap to the second module after the intro, the fade at Exit.

#include <cstdint>
#include <string_view>

namespace music {

constexpr uint16_t NoSound = 255;

// The device chosen on the sound device menu; NoSound when the user chose silence.
uint16_t SoundDevice();

void SetupMusic(std::string_view fileName);
void HandOverMusic();
void ShutDownMusic();

// Starts one module file at full volume; a failure is reported as one line at the cursor.
void StartModule(std::string_view fileName);
// Volumes high down to low, one step per stepDelayMs; nothing when high is below low.
void RampVolume(int16_t low, int16_t high, int16_t stepDelayMs);
// What the player answered to the last play.
uint16_t PlayStatus();
// The module file of the last play, and the line its failure showed (empty when it plays).
std::string_view ModuleFileName();
std::string_view PlayStatusMessage();

// Back to zero for a fresh program run.
void ZeroMusicControlState();

}  // namespace music
