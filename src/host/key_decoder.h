#pragma once
// The bytes a terminal sends, decoded into the PC keyboard's codes: UTF-8 text as code page
// 437 characters, control bytes as the Ctrl keys, and the escape sequences of the cursor,
// editing and function keys in the forms common terminals send them (xterm, VT220, the Linux
// console, rxvt, tmux and screen, 7-bit and 8-bit). Anything else is dropped whole. Holds a
// few counters and no buffer, so no input can make it grow or read out of bounds; no I/O.

#include <array>
#include <cstdint>

#include "host/host.h"

namespace host {

// An Esc followed by this much quiet is the Esc key, not the start of a sequence.
constexpr uint64_t EscapeWaitUs = 50'000;

// What one byte completes: nothing, a key, or an Esc held back and the key after it.
struct DecodedKeys {
  std::array<Key, 2> Keys{};
  int Count = 0;
};

void ResetKeyDecoder();
DecodedKeys DecodeTerminalByte(uint8_t byte);
// True while an Esc, a sequence or a character waits for more bytes.
bool KeyDecoderHolding();
// After EscapeWaitUs of quiet: a held Esc is the Esc key (and Esc [ or Esc O are Alt+[ and
// Alt+O); a sequence or character cut short is dropped.
DecodedKeys ResolveHeldBytes();

}  // namespace host
