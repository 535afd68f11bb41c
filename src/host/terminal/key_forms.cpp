#include "host/terminal/key_forms.h"

#include <algorithm>
#include <array>

#include "host/picture/cp437.h"
#include "pc/keys.h"

namespace host::key_forms {
namespace {

namespace keys = screen::keys;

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

// A character sent with its modifiers (CSI u, modifyOtherKeys), as 1 + a bit set: 1 Shift,
// 2 Alt, 4 Ctrl. Ctrl makes the Ctrl codes and Shift+Tab has a code of its own; Alt is dropped.
std::optional<Key> ModifiedCharacterKey(int c, int modifiers) {
  const int held = modifiers > 0 ? modifiers - 1 : 0;
  if (c == keys::Tab && (held & 1) != 0) return Key{0, keys::ShiftTab};
  return CharacterKey(char32_t(c), (held & 4) != 0);
}

}  // namespace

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

std::optional<Key> CsiKey(uint8_t final, const SequenceNumbers& numbers, bool linuxFunction) {
  if (linuxFunction) {
    if (final >= 'A' && final <= 'E' && numbers.Count == 0)
      return Key{0, keys::FunctionKeys[size_t(final - 'A')]};
    return std::nullopt;
  }
  switch (final) {
    case '~':
    case '$':
    case '^':
    case '@':
      if (numbers.Count == 0) return std::nullopt;
      if (final == '~' && numbers[0] == 27)  // xterm's modifyOtherKeys
        return ModifiedCharacterKey(numbers[2], numbers[1]);
      return NumberedKey(numbers[0]);
    case 'u':  // a character with its modifiers
      if (numbers.Count == 0) return std::nullopt;
      return ModifiedCharacterKey(numbers[0], numbers[1]);
    case 'Z':
      return Key{0, keys::ShiftTab};
    case 'R':  // F3, or a cursor position report (taken as a reply before this)
      if (numbers.Count > 1) return std::nullopt;
      return FinalByteKey(final);
    default:
      if (final >= 'a' && final <= 'd' && numbers.Count > 0) return std::nullopt;
      return FinalByteKey(final);
  }
}

// The keypad in application mode is read as the keys on it.
std::optional<Key> Ss3Key(uint8_t final) {
  if (final == 'M') return Key{keys::Enter};
  if (final == 'Z') return Key{0, keys::ShiftTab};
  if (final == 'X') return Key{'='};
  if (final >= 'j' && final <= 'y') return Key{uint8_t("*+,-./0123456789"[final - 'j'])};
  return FinalByteKey(final);
}

TerminalReply CsiReply(uint8_t final, const SequenceNumbers& numbers) {
  if (final == 'n' && numbers.Count == 1 && (numbers[0] == 0 || numbers[0] == 3))
    return TerminalReply{TerminalReply::Kind::Status};
  if (final == 'R' && numbers.Count == 2)
    return TerminalReply{TerminalReply::Kind::CursorPosition, numbers[0], numbers[1]};
  return TerminalReply{};
}

}  // namespace host::key_forms
