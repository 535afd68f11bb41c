#pragma once
// The bytes a terminal sends, decoded into the PC keyboard's codes: UTF-8 text as code page
// 437 characters, control bytes as the Ctrl keys, and the escape sequences of the cursor,
// editing and function keys in the forms common terminals send them (xterm, VT220, the Linux
// console, rxvt, tmux and screen, 7-bit and 8-bit). The terminal's own replies to the host's
// queries (a status report, a cursor position) are told apart as replies, not keys. Anything
// else is dropped whole: strings (OSC, DCS, APC, PM, SOS) to their terminator, reports no key
// has. Holds a few counters and no buffer, so no input can make it grow or read out of bounds;
// no I/O. Which key a finished form names is key_forms' table.

#include <array>
#include <cstddef>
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

// The numbers of a control sequence as it is read (Esc [ 1 ; 5 A holds 1 and 5); keys carry at
// most three (modifyOtherKeys: 27 ; modifiers ; character).
struct SequenceNumbers {
  static constexpr int Most = 3;
  std::array<int, Most> Values{};
  int Count = 0;  // numbers started so far
  // The number at index, 0 when there is none.
  int operator[](int index) const { return index < Count ? Values[size_t(index)] : 0; }
};

// Reads the terminal's bytes one at a time; each decoder holds its own sequence.
class KeyDecoder {
 public:
  // Nothing held, as at the start.
  void Reset() { State_ = DecoderState{}; }
  DecodedKeys Decode(uint8_t byte);
  // True while an Esc, a sequence or a character waits for more bytes.
  bool Holding() const { return State_.Phase != DecoderPhase::Ground; }
  // After EscapeWaitUs of quiet: a held Esc is the Esc key (and an introducer alone after it,
  // Esc [ or Esc ] say, is Alt with that key); a sequence, string or character cut short is
  // dropped.
  DecodedKeys ResolveHeld();

 private:
  enum class DecoderPhase {
    Ground,
    Escape,        // after Esc: a sequence, Alt+key or the Esc key alone
    Csi,           // after Esc [ or 0x9B
    Ss3,           // after Esc O or 0x8F
    String,        // OSC, DCS, APC, PM or SOS: read to its terminator and dropped
    StringEscape,  // an Esc inside a string: ST when a backslash follows
    Utf8,          // inside a multi-byte character
  };

  struct DecoderState {
    DecoderPhase Phase = DecoderPhase::Ground;
    bool EightBit = false;       // the sequence began with a C1 byte, not Esc
    int Length = 0;              // bytes after the introducer
    bool Broken = false;         // not a key form: read to the final byte, then dropped
    bool LinuxFunction = false;  // Esc [ [: the Linux console's F1-F5
    bool Intermediate = false;   // an intermediate byte came: only the final may follow
    bool DollarHeld = false;     // $ after numbers: rxvt's Shift+key, or a report's intermediate
    uint8_t Introducer = 0;      // the byte after Esc that began this sequence or string
    SequenceNumbers Numbers{};
    char32_t CodePoint = 0;
    int ContinuationsLeft = 0;
    char32_t Smallest = 0;  // below it the character was written too long
  };

  class Step;  // one byte's work on the state

  DecoderState State_{};
};

}  // namespace host
