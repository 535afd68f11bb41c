#include "host/terminal/key_decoder.h"

#include <algorithm>
#include <optional>

#include "host/picture/cp437.h"
#include "pc/keys.h"

namespace host {
namespace {

namespace keys = screen::keys;

constexpr uint8_t EscByte = 0x1B;
constexpr uint8_t Csi8Bit = 0x9B;  // C1 control sequence introducer
constexpr uint8_t Ss3Bit = 0x8F;   // C1 single shift 3
constexpr uint8_t StBit = 0x9C;    // C1 string terminator
constexpr uint8_t Bel = 0x07;      // ends an OSC string, as xterm allows
constexpr uint8_t Can = 0x18;      // CAN and SUB cancel a string
constexpr uint8_t Sub = 0x1A;
// More than this after the introducer is no key of ours: the rest is read to its end and dropped.
constexpr int MaxSequenceBytes = 32;
// Keys carry at most three numbers (modifyOtherKeys: 27 ; modifiers ; character).
constexpr int MaxParameters = 3;
constexpr int ParameterLimit = 0x110000;  // past any key number and any code point

enum class DecoderPhase {
  Ground,
  Escape,        // after Esc: a sequence, Alt+key or the Esc key alone
  Csi,           // after Esc [ or 0x9B
  Ss3,           // after Esc O or 0x8F
  String,        // OSC, DCS, APC, PM or SOS: read to its terminator and dropped
  StringEscape,  // an Esc inside a string: ST when a backslash follows
  Utf8,          // inside a multi-byte character
};

// The introducers of strings, after Esc and as C1 bytes.
bool StringIntroducer(uint8_t byte) {
  return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}
bool StringIntroducer8Bit(uint8_t byte) {
  return byte == 0x9D || byte == 0x90 || byte == 0x9F || byte == 0x9E || byte == 0x98;
}

struct DecoderState {
  DecoderPhase Phase = DecoderPhase::Ground;
  bool EightBit = false;       // the sequence began with a C1 byte, not Esc
  int Length = 0;              // bytes after the introducer
  bool Broken = false;         // not a key form: read to the final byte, then dropped
  bool LinuxFunction = false;  // Esc [ [: the Linux console's F1-F5
  bool Intermediate = false;   // an intermediate byte came: only the final may follow
  bool DollarHeld = false;     // $ after numbers: rxvt's Shift+key, or a report's intermediate
  uint8_t Introducer = 0;      // the byte after Esc that began this sequence or string
  std::array<int, MaxParameters> Parameters{};
  int ParameterCount = 0;  // numbers started so far
  char32_t CodePoint = 0;
  int ContinuationsLeft = 0;
  char32_t Smallest = 0;  // below it the character was written too long
};

DecoderState State;

struct Adder {
  DecodedKeys& Out;
  void operator()(const Key& key) const {
    if (Out.Count < int(Out.Keys.size())) Out.Keys[size_t(Out.Count++)] = key;
  }
};

// A byte below 0x20 or DEL as the PC's keyboard codes it: Ctrl+C is the break, Ctrl+Space
// (NUL) the extended Ctrl+2, DEL the Backspace key; the rest are Ctrl+letter codes 1-31.
Key ControlKey(uint8_t byte) {
  switch (byte) {
    case 0x00:
      return Key{0, keys::CtrlTwo};
    case keys::BreakChar:
      return Key{0, 0, true};
    case 0x7F:
      return Key{keys::Backspace};
    default:
      return Key{byte};
  }
}

// A character, with Ctrl held when a sequence says so (CSI u, modifyOtherKeys).
std::optional<Key> CharacterKey(char32_t c, bool ctrl) {
  if (c < 0x20 || c == 0x7F) return ControlKey(uint8_t(c));
  if (ctrl) {
    if (c >= 'a' && c <= 'z') return ControlKey(keys::CtrlOf(char(c)));
    if (c >= 'A' && c <= 'Z') return ControlKey(keys::CtrlOf(char(c - 'A' + 'a')));
    if (c >= '[' && c <= '_') return ControlKey(keys::CtrlOf(char(c)));
    if (c == ' ' || c == '2' || c == '@') return ControlKey(0);
    return std::nullopt;
  }
  const int code = TypedToCp437(c);
  if (code <= 0) return std::nullopt;  // no code page 437 character
  return Key{uint8_t(code)};
}

// Cursor and keypad keys named by one final byte, in CSI or SS3 form.
std::optional<Key> FinalByteKey(uint8_t final) {
  switch (final) {
    case 'A':
    case 'a':  // rxvt: Shift+Up as CSI, Ctrl+Up as SS3
      return Key{0, keys::Up};
    case 'B':
    case 'b':
      return Key{0, keys::Down};
    case 'C':
    case 'c':
      return Key{0, keys::Right};
    case 'D':
    case 'd':
      return Key{0, keys::Left};
    case 'H':
      return Key{0, keys::Home};
    case 'F':
      return Key{0, keys::End};
    case 'E':  // the keypad's 5 (xterm), and the Linux console's below
    case 'G':
      return Key{0, keys::KeypadCentre};
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return Key{0, keys::FunctionKeys[size_t(final - 'P')]};
    default:
      return std::nullopt;
  }
}

// The VT220 keys sent as Esc [ n ~ (rxvt ends Shift, Ctrl and both with $, ^ and @).
std::optional<Key> NumberedKey(int number) {
  switch (number) {
    case 1:  // Home on the Linux console, tmux and screen; Find on a VT220
    case 7:  // rxvt
      return Key{0, keys::Home};
    case 2:
      return Key{0, keys::Insert};
    case 3:
      return Key{0, keys::Delete};
    case 4:  // End, or Select
    case 8:
      return Key{0, keys::End};
    case 5:
      return Key{0, keys::PgUp};
    case 6:
      return Key{0, keys::PgDn};
    default:
      break;
  }
  // F1-F12: 11-15, 17-21, 23 and 24; the numbers between were keys of their own on a VT220.
  static constexpr std::array<int, 12> FunctionNumbers = {11, 12, 13, 14, 15, 17,
                                                          18, 19, 20, 21, 23, 24};
  const auto* found = std::find(FunctionNumbers.begin(), FunctionNumbers.end(), number);
  if (found == FunctionNumbers.end()) return std::nullopt;
  return Key{0, keys::FunctionKeys[size_t(found - FunctionNumbers.begin())]};
}

int Parameter(int index) {
  return index < State.ParameterCount ? State.Parameters[size_t(index)] : 0;
}

// A character sent with its modifiers (CSI u, modifyOtherKeys), as 1 + a bit set: 1 Shift,
// 2 Alt, 4 Ctrl. Ctrl makes the Ctrl codes and Shift+Tab has a code of its own; Alt is dropped.
std::optional<Key> ModifiedCharacterKey(int c, int modifiers) {
  const int held = modifiers > 0 ? modifiers - 1 : 0;
  if (c == keys::Tab && (held & 1) != 0) return Key{0, keys::ShiftTab};
  return CharacterKey(char32_t(c), (held & 4) != 0);
}

std::optional<Key> CsiKey(uint8_t final) {
  if (State.LinuxFunction) {
    if (final >= 'A' && final <= 'E' && State.ParameterCount == 0)
      return Key{0, keys::FunctionKeys[size_t(final - 'A')]};
    return std::nullopt;
  }
  switch (final) {
    case '~':
    case '$':
    case '^':
    case '@':
      if (State.ParameterCount == 0) return std::nullopt;
      if (final == '~' && Parameter(0) == 27)  // xterm's modifyOtherKeys
        return ModifiedCharacterKey(Parameter(2), Parameter(1));
      return NumberedKey(Parameter(0));
    case 'u':  // a character with its modifiers
      if (State.ParameterCount == 0) return std::nullopt;
      return ModifiedCharacterKey(Parameter(0), Parameter(1));
    case 'Z':
      return Key{0, keys::ShiftTab};
    case 'R':  // F3, or a cursor position report (taken as a reply before this)
      if (State.ParameterCount > 1) return std::nullopt;
      return FinalByteKey(final);
    default:
      if (final >= 'a' && final <= 'd' && State.ParameterCount > 0) return std::nullopt;
      return FinalByteKey(final);
  }
}

// The keypad in application mode, read as the keys on it.
std::optional<Key> Ss3Key(uint8_t final) {
  if (final == 'M') return Key{keys::Enter};
  if (final == 'Z') return Key{0, keys::ShiftTab};
  if (final == 'X') return Key{'='};
  if (final >= 'j' && final <= 'y') return Key{uint8_t("*+,-./0123456789"[final - 'j'])};
  return FinalByteKey(final);
}

// The replies to the host's queries, by their final byte and numbers.
TerminalReply CsiReply(uint8_t final) {
  if (final == 'n' && State.ParameterCount == 1 && (Parameter(0) == 0 || Parameter(0) == 3))
    return TerminalReply{TerminalReply::Kind::Status};
  if (final == 'R' && State.ParameterCount == 2)
    return TerminalReply{TerminalReply::Kind::CursorPosition, Parameter(0), Parameter(1)};
  return TerminalReply{};
}

void StartSequence(DecoderPhase phase, bool eightBit, uint8_t introducer = 0) {
  const DecoderState fresh{};
  State = fresh;
  State.Phase = phase;
  State.EightBit = eightBit;
  State.Introducer = introducer;
}

void Decode(uint8_t byte, const Adder& add);

void DecodeGround(uint8_t byte, const Adder& add) {
  if (byte == EscByte) {
    StartSequence(DecoderPhase::Escape, false);
  } else if (byte == Csi8Bit) {
    StartSequence(DecoderPhase::Csi, true);
  } else if (byte == Ss3Bit) {
    StartSequence(DecoderPhase::Ss3, true);
  } else if (StringIntroducer8Bit(byte)) {
    StartSequence(DecoderPhase::String, true);
  } else if (byte < 0x20 || byte == 0x7F) {
    add(ControlKey(byte));
  } else if (byte < 0x80) {
    add(Key{byte});
  } else if (byte >= 0xC2 && byte <= 0xF4) {
    State.Phase = DecoderPhase::Utf8;
    State.ContinuationsLeft = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    State.CodePoint = byte & (byte < 0xE0 ? 0x1F : byte < 0xF0 ? 0x0F : 0x07);
    State.Smallest = byte < 0xE0 ? 0x80 : byte < 0xF0 ? 0x800 : 0x10000;
  }
  // Other bytes from 0x80 up start no character: dropped.
}

// Digits and semicolons; anything else in the parameter range is no key form of ours.
void TakeParameterByte(uint8_t byte) {
  if (State.Intermediate) {
    State.Broken = true;
  } else if (byte >= '0' && byte <= '9') {
    if (State.ParameterCount == 0) State.ParameterCount = 1;
    int& value = State.Parameters[size_t(State.ParameterCount - 1)];
    value = std::min(value * 10 + (byte - '0'), ParameterLimit);
  } else if (byte == ';') {
    if (State.ParameterCount == 0) State.ParameterCount = 1;  // an empty first number
    if (State.ParameterCount == MaxParameters) {
      State.Broken = true;
    } else {
      ++State.ParameterCount;
    }
  } else {
    State.Broken = true;  // sub-parameters (:) and private markers (< = > ?)
  }
}

// The byte after rxvt's $: a final makes the $ an intermediate of a report (DECRPM's
// ESC [ n $ y), dropped with it; anything else is read afresh after the key.
void DecodeAfterDollar(uint8_t byte, const Adder& add) {
  State.Phase = DecoderPhase::Ground;
  if (byte >= 0x40 && byte < 0x7F) return;
  if (const std::optional<Key> key = CsiKey('$')) add(*key);
  Decode(byte, add);
}

void DecodeSequence(uint8_t byte, const Adder& add) {
  const bool csi = State.Phase == DecoderPhase::Csi;
  if (State.DollarHeld) {
    DecodeAfterDollar(byte, add);
    return;
  }
  if (byte < 0x20 || byte >= 0x7F) {
    // A control or a byte no sequence holds: the sequence was cut; the byte is read afresh.
    State.Phase = DecoderPhase::Ground;
    Decode(byte, add);
    return;
  }
  if (++State.Length > MaxSequenceBytes) State.Broken = true;
  if (byte >= 0x40) {
    const bool first = State.Length == 1;
    if (csi && first && byte == '[' && !State.EightBit) {
      State.LinuxFunction = true;
      return;
    }
    State.Phase = DecoderPhase::Ground;
    if (State.Broken) return;
    // Mouse reports are never asked for: Esc [ M is no key, and the bytes after it are keys.
    if (csi) {
      const TerminalReply reply = CsiReply(byte);
      if (reply.What != TerminalReply::Kind::None) {
        add.Out.Reply = reply;
        return;
      }
    }
    if (const std::optional<Key> key = csi ? CsiKey(byte) : Ss3Key(byte)) add(*key);
    return;
  }
  if (byte >= 0x30) {
    TakeParameterByte(byte);
  } else if (csi && byte == '$' && State.ParameterCount > 0 && !State.Broken) {
    // rxvt's Shift+key ends here, unless a final follows; anywhere else $ is an intermediate.
    State.DollarHeld = true;
  } else {
    State.Intermediate = true;
    State.Broken = true;  // no key of ours has intermediate bytes
  }
}

void DecodeUtf8(uint8_t byte, const Adder& add) {
  if ((byte & 0xC0) != 0x80) {
    State.Phase = DecoderPhase::Ground;  // cut short: dropped
    Decode(byte, add);
    return;
  }
  State.CodePoint = State.CodePoint << 6 | (byte & 0x3F);
  if (--State.ContinuationsLeft > 0) return;
  State.Phase = DecoderPhase::Ground;
  const char32_t c = State.CodePoint;
  if (c < State.Smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
  if (const std::optional<Key> key = CharacterKey(c, false)) add(*key);
}

// Inside a string: everything up to BEL, ST (Esc \, or 0x9C after an 8-bit introducer) or
// a cancel is dropped. An Esc that starts no ST ends the string and starts what follows.
void DecodeString(uint8_t byte) {
  if (byte == Bel || byte == Can || byte == Sub || (byte == StBit && State.EightBit)) {
    State.Phase = DecoderPhase::Ground;
  } else if (byte == EscByte) {
    State.Phase = DecoderPhase::StringEscape;
  } else {
    ++State.Length;
  }
}

void DecodeEscape(uint8_t byte, const Adder& add) {
  if (byte == '[') {
    StartSequence(DecoderPhase::Csi, false, byte);
  } else if (byte == 'O') {
    StartSequence(DecoderPhase::Ss3, false, byte);
  } else if (StringIntroducer(byte)) {
    StartSequence(DecoderPhase::String, false, byte);
  } else {
    // Alt+key, or an Esc typed just before the key: both keys, so no Esc is lost.
    add(Key{keys::Esc});
    State.Phase = DecoderPhase::Ground;
    DecodeGround(byte, add);
  }
}

void Decode(uint8_t byte, const Adder& add) {
  switch (State.Phase) {
    case DecoderPhase::Ground:
      DecodeGround(byte, add);
      return;
    case DecoderPhase::Escape:
      DecodeEscape(byte, add);
      return;
    case DecoderPhase::Csi:
    case DecoderPhase::Ss3:
      DecodeSequence(byte, add);
      return;
    case DecoderPhase::String:
      DecodeString(byte);
      return;
    case DecoderPhase::StringEscape:
      if (byte == '\\') {
        State.Phase = DecoderPhase::Ground;
      } else {
        State.Phase = DecoderPhase::Escape;
        DecodeEscape(byte, add);
      }
      return;
    case DecoderPhase::Utf8:
      DecodeUtf8(byte, add);
      return;
  }
}

}  // namespace

void ResetKeyDecoder() {
  State = DecoderState{};
}

DecodedKeys DecodeTerminalByte(uint8_t byte) {
  DecodedKeys out;
  Decode(byte, Adder{out});
  return out;
}

bool KeyDecoderHolding() {
  return State.Phase != DecoderPhase::Ground;
}

std::optional<Key> KeyOfCursorReport(const TerminalReply& reply) {
  if (reply.What != TerminalReply::Kind::CursorPosition || reply.Row != 1) return std::nullopt;
  if (reply.Column < 2 || reply.Column > 16) return std::nullopt;  // 1 + Shift, Alt, Ctrl, Meta
  return FinalByteKey('R');
}

DecodedKeys ResolveHeldBytes() {
  DecodedKeys out;
  const Adder add{out};
  const bool introducerOnly =
      !State.EightBit && State.Length == 0 && State.Introducer != 0 && !State.LinuxFunction;
  const bool opened = State.Phase == DecoderPhase::Csi || State.Phase == DecoderPhase::Ss3 ||
                      State.Phase == DecoderPhase::String;
  if (State.Phase == DecoderPhase::Escape) {
    add(Key{keys::Esc});
  } else if (introducerOnly && opened) {
    add(Key{keys::Esc});
    add(Key{State.Introducer});
  } else if (State.Phase == DecoderPhase::Csi && State.DollarHeld) {
    if (const std::optional<Key> key = CsiKey('$')) add(*key);
  }
  State = DecoderState{};
  return out;
}

}  // namespace host
