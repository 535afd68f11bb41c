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

}  // namespace music
