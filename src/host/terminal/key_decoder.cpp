#include "host/terminal/key_decoder.h"

#include <algorithm>
#include <optional>

#include "host/terminal/key_forms.h"
#include "pc/keys.h"

namespace host {
namespace {

using namespace key_forms;

constexpr uint8_t EscByte = 0x1B;
constexpr uint8_t Csi8Bit = 0x9B;  // C1 control sequence introducer
constexpr uint8_t Ss3Bit = 0x8F;   // C1 single shift 3
constexpr uint8_t StBit = 0x9C;    // C1 string terminator
constexpr uint8_t Bel = 0x07;      // ends an OSC string, as xterm allows
constexpr uint8_t Can = 0x18;      // CAN and SUB cancel a string
constexpr uint8_t Sub = 0x1A;
// More than this after the introducer is no key of ours: the rest is read to its end and dropped.
constexpr int MaxSequenceBytes = 32;
constexpr int ParameterLimit = 0x110000;  // past any key number and any code point

// The introducers of strings, after Esc and as C1 bytes.
bool StringIntroducer(uint8_t byte) {
  return byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X';
}
bool StringIntroducer8Bit(uint8_t byte) {
  return byte == 0x9D || byte == 0x90 || byte == 0x9F || byte == 0x9E || byte == 0x98;
}

}  // namespace

// One byte (or the quiet after the last) read into a decoder's state, its keys and reply out.
class KeyDecoder::Step {
 public:
  Step(DecoderState& state, DecodedKeys& out) : State(state), Out(out) {}

  void Decode(uint8_t byte) {
    switch (State.Phase) {
      case DecoderPhase::Ground:
        DecodeGround(byte);
        return;
      case DecoderPhase::Escape:
        DecodeEscape(byte);
        return;
      case DecoderPhase::Csi:
      case DecoderPhase::Ss3:
        DecodeSequence(byte);
        return;
      case DecoderPhase::String:
        DecodeString(byte);
        return;
      case DecoderPhase::StringEscape:
        if (byte == '\\') {
          State.Phase = DecoderPhase::Ground;
        } else {
          State.Phase = DecoderPhase::Escape;
          DecodeEscape(byte);
        }
        return;
      case DecoderPhase::Utf8:
        DecodeUtf8(byte);
        return;
    }
  }

  void ResolveHeld() {
    const bool introducerOnly =
        !State.EightBit && State.Length == 0 && State.Introducer != 0 && !State.LinuxFunction;
    const bool opened = State.Phase == DecoderPhase::Csi || State.Phase == DecoderPhase::Ss3 ||
                        State.Phase == DecoderPhase::String;
    if (State.Phase == DecoderPhase::Escape) {
      Add(Key{screen::keys::Esc});
    } else if (introducerOnly && opened) {
      Add(Key{screen::keys::Esc});
      Add(Key{State.Introducer});
    } else if (State.Phase == DecoderPhase::Csi && State.DollarHeld) {
      AddCsiKey('$');
    }
    State = DecoderState{};
  }

 private:
  void Add(const Key& key) {
    if (Out.Count < int(Out.Keys.size())) Out.Keys[size_t(Out.Count++)] = key;
  }

  void AddCsiKey(uint8_t final) {
    if (const std::optional<Key> key = CsiKey(final, State.Numbers, State.LinuxFunction)) Add(*key);
  }

  void StartSequence(DecoderPhase phase, bool eightBit, uint8_t introducer = 0) {
    State = DecoderState{};
    State.Phase = phase;
    State.EightBit = eightBit;
    State.Introducer = introducer;
  }

  void DecodeGround(uint8_t byte) {
    if (byte == EscByte) {
      StartSequence(DecoderPhase::Escape, false);
    } else if (byte == Csi8Bit) {
      StartSequence(DecoderPhase::Csi, true);
    } else if (byte == Ss3Bit) {
      StartSequence(DecoderPhase::Ss3, true);
    } else if (StringIntroducer8Bit(byte)) {
      StartSequence(DecoderPhase::String, true);
    } else if (byte < 0x20 || byte == 0x7F) {
      Add(ControlKey(byte));
    } else if (byte < 0x80) {
      Add(Key{byte});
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
    SequenceNumbers& numbers = State.Numbers;
    if (State.Intermediate) {
      State.Broken = true;
    } else if (byte >= '0' && byte <= '9') {
      if (numbers.Count == 0) numbers.Count = 1;
      int& value = numbers.Values[size_t(numbers.Count - 1)];
      value = std::min(value * 10 + (byte - '0'), ParameterLimit);
    } else if (byte == ';') {
      if (numbers.Count == 0) numbers.Count = 1;  // an empty first number
      if (numbers.Count == SequenceNumbers::Most) {
        State.Broken = true;
      } else {
        ++numbers.Count;
      }
    } else {
      State.Broken = true;  // sub-parameters (:) and private markers (< = > ?)
    }
  }

  // The byte after rxvt's $: a final makes the $ an intermediate of a report (DECRPM's
  // ESC [ n $ y), dropped with it; anything else is read afresh after the key.
  void DecodeAfterDollar(uint8_t byte) {
    State.Phase = DecoderPhase::Ground;
    if (byte >= 0x40 && byte < 0x7F) return;
    AddCsiKey('$');
    Decode(byte);
  }

  void DecodeSequence(uint8_t byte) {
    const bool csi = State.Phase == DecoderPhase::Csi;
    if (State.DollarHeld) {
      DecodeAfterDollar(byte);
      return;
    }
    if (byte < 0x20 || byte >= 0x7F) {
      // A control or a byte no sequence holds: the sequence was cut; the byte is read afresh.
      State.Phase = DecoderPhase::Ground;
      Decode(byte);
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
        const TerminalReply reply = CsiReply(byte, State.Numbers);
        if (reply.What != TerminalReply::Kind::None) {
          Out.Reply = reply;
          return;
        }
        AddCsiKey(byte);
      } else if (const std::optional<Key> key = Ss3Key(byte)) {
        Add(*key);
      }
      return;
    }
    if (byte >= 0x30) {
      TakeParameterByte(byte);
    } else if (csi && byte == '$' && State.Numbers.Count > 0 && !State.Broken) {
      // rxvt's Shift+key ends here, unless a final follows; anywhere else $ is an intermediate.
      State.DollarHeld = true;
    } else {
      State.Intermediate = true;
      State.Broken = true;  // no key of ours has intermediate bytes
    }
  }

  void DecodeUtf8(uint8_t byte) {
    if ((byte & 0xC0) != 0x80) {
      State.Phase = DecoderPhase::Ground;  // cut short: dropped
      Decode(byte);
      return;
    }
    State.CodePoint = State.CodePoint << 6 | (byte & 0x3F);
    if (--State.ContinuationsLeft > 0) return;
    State.Phase = DecoderPhase::Ground;
    const char32_t c = State.CodePoint;
    if (c < State.Smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return;
    if (const std::optional<Key> key = CharacterKey(c, false)) Add(*key);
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

  void DecodeEscape(uint8_t byte) {
    if (byte == '[') {
      StartSequence(DecoderPhase::Csi, false, byte);
    } else if (byte == 'O') {
      StartSequence(DecoderPhase::Ss3, false, byte);
    } else if (StringIntroducer(byte)) {
      StartSequence(DecoderPhase::String, false, byte);
    } else {
      // Alt+key, or an Esc typed just before the key: both keys, so no Esc is lost.
      Add(Key{screen::keys::Esc});
      State.Phase = DecoderPhase::Ground;
      DecodeGround(byte);
    }
  }

  DecoderState& State;
  DecodedKeys& Out;
};

DecodedKeys KeyDecoder::Decode(uint8_t byte) {
  DecodedKeys out;
  Step(State_, out).Decode(byte);
  return out;
}

DecodedKeys KeyDecoder::ResolveHeld() {
  DecodedKeys out;
  Step(State_, out).ResolveHeld();
  return out;
}

std::optional<Key> KeyOfCursorReport(const TerminalReply& reply) {
  if (reply.What != TerminalReply::Kind::CursorPosition || reply.Row != 1) return std::nullopt;
  if (reply.Column < 2 || reply.Column > 16) return std::nullopt;  // 1 + Shift, Alt, Ctrl, Meta
  return Ss3Key('R');                                              // F3
}

}  // namespace host
