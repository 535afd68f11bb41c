#pragma once
// Keys for scripts, and keys that compare and print in test failures.

#include <ostream>

#include "host/headless/headless.h"
#include "host/host.h"
#include "pc/keys.h"

namespace host {
inline bool operator==(const Key& a, const Key& b) {
  return a.Char == b.Char && a.Scan == b.Scan && a.Break == b.Break;
}
// The casts print codes as numbers, not raw characters: Char 120 with Scan 0 gives {Char 120, Scan
// 0}.
inline void PrintTo(const Key& key, std::ostream* os) {
  *os << "{Char " << int(key.Char) << ", Scan " << int(key.Scan) << (key.Break ? ", Break}" : "}");
}
}  // namespace host

namespace test_support::keys {
constexpr host::Key Enter = host::CharKey(screen::keys::Enter);
constexpr host::Key Esc = host::CharKey(screen::keys::Esc);
// Cursor and function keys have no character, so their codes go through ExtendedKey instead of
// CharKey.
constexpr host::Key Up = host::ExtendedKey(screen::keys::Up);
constexpr host::Key Down = host::ExtendedKey(screen::keys::Down);
constexpr host::Key PgUp = host::ExtendedKey(screen::keys::PgUp);
constexpr host::Key PgDn = host::ExtendedKey(screen::keys::PgDn);
constexpr host::Key Left = host::ExtendedKey(screen::keys::Left);
constexpr host::Key Right = host::ExtendedKey(screen::keys::Right);
constexpr host::Key Home = host::ExtendedKey(screen::keys::Home);
constexpr host::Key F1 = host::ExtendedKey(screen::keys::F1);
}  // namespace test_support::keys
