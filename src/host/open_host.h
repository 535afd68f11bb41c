#pragma once
// The host the presenter runs on: a window when there is a display, else the terminal it was
// started in.

#include <memory>

#include "host/host.h"

namespace host {

// Null, with the reason on standard error, when there is neither.
std::unique_ptr<Host> OpenHost();

}  // namespace host
