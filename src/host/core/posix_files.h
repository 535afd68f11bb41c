#pragma once
// The files through POSIX calls: natively, and on the page through emscripten's file system.

#include "host/files.h"

namespace host {

// It keeps no state: every host may hand out this one.
Files& PosixFiles();

}  // namespace host
