#pragma once
// One run of the program on a host, from zeroed state to the exit code. Every end goes
// through here: the music is stopped, then the host restored, whatever ended the run.

#include "host/host.h"

namespace app {

int RunProgram(host::Host& host);

}  // namespace app
