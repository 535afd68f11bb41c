#pragma once
// The bytes a terminal sends, decoded into the PC keyboard's codes: UTF-8 text as code page
// 437 characters, control bytes as the Ctrl keys, and the escape sequences of the cursor,
// editing and function keys in the forms common terminals send them (xterm, VT220, the Linux
// console, rxvt, tmux and screen, 7-bit and 8-bit). The terminal's own replies to the host's
// queries (a status report, a cursor position) are told apart as replies, not keys. Anything
// else is dropped whole: strings (OSC, DCS, APC, PM, SOS) to their terminator, reports no key
// has. Holds a few counters and no buffer, so no input can make it grow or read out of bounds;
// no I/O.

#include <array>
#include <cstdint>
#include <optional>

#include "host/host.h"

namespace host {

// An Esc followed by this much quiet is the Esc key, not the start of a sequence.
constexpr uint64_t EscapeWaitUs = 50'000;

// A reply of the terminal's: a status report (ESC [ 0 n, or 3 n for a terminal in trouble)
// or a cursor position report (ESC [ row ; column R, 1-based).
struct TerminalReply {
  enum class Kind { None, Status, CursorPosition };
  Kind What = Kind::None;
  int Row = 0;
  int Column = 0;
};

// What one byte completes: nothing, a key, an Esc held back and the key after it, or a reply.
struct DecodedKeys {
  std::array<Key, 2> Keys{};
  int Count = 0;
  TerminalReply Reply{};
};

// xterm sends F3 with modifiers as ESC [ 1 ; m R, a cursor position report's form: a report
// nobody asked for is that key when it can be one, else nothing.
std::optional<Key> KeyOfCursorReport(const TerminalReply& reply);

void ResetKeyDecoder();
DecodedKeys DecodeTerminalByte(uint8_t byte);
// True while an Esc, a sequence or a character waits for more bytes.
bool KeyDecoderHolding();
// After EscapeWaitUs of quiet: a held Esc is the Esc key (and an introducer alone after it,
// Esc [ or Esc ] say, is Alt with that key); a sequence, string or character cut short is
// dropped.
DecodedKeys ResolveHeldBytes();

}  // namespace host
