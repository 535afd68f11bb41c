#pragma once
// One run of the program on a host, from zeroed state to the exit code. Every end goes
// through here: the music is stopped, then the host restored, whatever ended the run.

#include "host/host.h"
#include "music/engine_player.h"

namespace app {

// The real hosts play the music on the audio device; the headless host renders it in its
// virtual time.
int RunProgram(host::Host& host, music::AudioOutput audioOutput = music::AudioOutput::VirtualTime);

}  // namespace app
