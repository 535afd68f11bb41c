#pragma once
// Whether a key is one the PC's keyboard service can queue: a character, an extended key of
// the cursor block, the keypad or the function keys, or the break.

#include <algorithm>
#include <array>

#include "host/host.h"
#include "pc/keys.h"

namespace test_support {

inline bool IsPcKey(const host::Key& key) {
  namespace keys = screen::keys;
  static constexpr std::array<uint8_t, 13> CursorBlock = {
      keys::CtrlTwo, keys::ShiftTab,     keys::Home,  keys::Up,  keys::PgUp,
      keys::Left,    keys::KeypadCentre, keys::Right, keys::End, keys::Down,
      keys::PgDn,    keys::Insert,       keys::Delete};
  if (key.Break) return key.Char == 0 && key.Scan == 0;
  if (key.Char != 0) return key.Scan == 0;
  const auto has = [&key](const auto& scans) {
    return std::find(scans.begin(), scans.end(), key.Scan) != scans.end();
  };
  return has(CursorBlock) || has(keys::FunctionKeys);
}

}  // namespace test_support
