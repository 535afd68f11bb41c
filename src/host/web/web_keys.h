#pragma once
// The browser's keys as the PC's keyboard codes them: KeyboardEvent.code names the key, the
// character it types comes from KeyboardEvent.key, so the keyboard layout decides what a key
// types, as in the window.

#include <cstdint>
#include <string_view>

#include "host/host.h"

namespace host {

struct WebModifiers {
  bool Ctrl = false;
  bool Alt = false;
  bool Shift = false;
  bool Meta = false;
  bool AltGraph = false;  // AltGr: types a layout's third character, not a shortcut
};

struct WebKeyAction {
  bool Queued = false;  // Key goes to the program
  host::Key Key{};
  bool ToggleFullscreen = false;
  // The page keeps the key from the browser. Shortcuts (with Ctrl, Alt or Meta, and the
  // function keys) stay the browser's even when the program also gets the key.
  bool PreventDefault = false;
};

// code is KeyboardEvent.code; typed is the one character KeyboardEvent.key names, or 0 when
// it names a key ("ArrowUp", "Shift") rather than a character. The keypad's keys name the
// cursor block with Num Lock off and type digits with it on, so typed tells them apart.
WebKeyAction MapWebKey(std::string_view code, char32_t typed, WebModifiers modifiers);

}  // namespace host
