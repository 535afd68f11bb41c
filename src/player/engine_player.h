#pragma once
// The module player on a real engine (libopenmpt) and the player's own mix stage. Its sound
// goes to the output the program was assembled with; it assumes no device and no thread.

#include "player/audio_output.h"

namespace player {

// Makes the engine player the module player, its state zeroed, its sound going to output
// for the rest of the run. The output outlives the run; the player touches the engine and
// the mix stage only while the output is held.
void InstallEnginePlayer(AudioOutput& output);

}  // namespace player
