#pragma once
// The window's keys as the PC's keyboard service codes them: SDL's key events for the keys
// that type no text, and its text events (UTF-8) as code page 437 characters, so the keyboard
// layout and the input method decide what a key types.

#include <SDL_keyboard.h>

#include "host/core/host_core.h"

namespace host {

// What a key press did: queued its key (or nothing, for a key the PC has no code for), or
// asked for fullscreen and back (Alt+Enter).
enum class WindowKeyPress { Taken, ToggleFullscreen };
WindowKeyPress TakeWindowKey(const SDL_Keysym& keysym, HostCore& core);
// A character without a code in code page 437 is dropped.
void TakeWindowText(const char* utf8, HostCore& core);

}  // namespace host
