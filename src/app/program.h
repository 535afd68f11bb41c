#pragma once
// One run of the program on a host, from zeroed state to the exit code. Every end goes
// through here: the music is stopped, then the host restored, whatever ended the run.

#include "host/host.h"

namespace app {

// The module player is installed by whoever assembles the program (the engine player with the
// host's audio output, or a test's own), before the run; the run stops it at every end.
int RunProgram(host::Host& host);

}  // namespace app
