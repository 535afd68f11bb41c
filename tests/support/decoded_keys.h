#pragma once
// The keys a run of bytes from a terminal makes through the terminal host's decoder, the
// quiet after the last byte included. For tests that link kov_host_terminal.

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/terminal/key_decoder.h"

namespace test_support {

inline std::vector<host::Key> KeysDecoded(const std::string& bytes) {
  host::KeyDecoder decoder;
  std::vector<host::Key> keys;
  const auto take = [&keys](const host::DecodedKeys& decoded) {
    keys.insert(keys.end(), decoded.Keys.begin(), decoded.Keys.begin() + decoded.Count);
  };
  for (const char c : bytes) take(decoder.Decode(static_cast<uint8_t>(c)));
  take(decoder.ResolveHeld());  // the quiet after the last byte
  return keys;
}

}  // namespace test_support
