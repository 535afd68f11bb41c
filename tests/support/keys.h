#pragma once
// Keys for scripts, and keys that compare and print in test failures.

#include <ostream>

#include "host/headless.h"
#include "host/host.h"

namespace host {
inline bool operator==(const Key& a, const Key& b) {
  return a.Char == b.Char && a.Scan == b.Scan && a.Break == b.Break;
}
inline void PrintTo(const Key& key, std::ostream* os) {
  *os << "{Char " << int(key.Char) << ", Scan " << int(key.Scan) << (key.Break ? ", Break}" : "}");
}
}  // namespace host

namespace test_support::keys {
constexpr host::Key Enter = host::CharKey(13);
constexpr host::Key Esc = host::CharKey(27);
constexpr host::Key Up = host::ExtendedKey(72);
constexpr host::Key Down = host::ExtendedKey(80);
constexpr host::Key PgUp = host::ExtendedKey(73);
constexpr host::Key PgDn = host::ExtendedKey(81);
constexpr host::Key Left = host::ExtendedKey(75);
constexpr host::Key Right = host::ExtendedKey(77);
constexpr host::Key Home = host::ExtendedKey(71);
constexpr host::Key F1 = host::ExtendedKey(59);
}  // namespace test_support::keys
