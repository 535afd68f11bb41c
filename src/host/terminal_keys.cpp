#include "host/terminal_keys.h"

#include <termkey.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <optional>

#include "host/clock.h"
#include "host/cp437.h"
#include "screen/keys.h"

namespace host::terminal {
namespace {

namespace keys = screen::keys;

// libtermkey's buffer holds the bytes read until they form keys; 4 KiB takes a paste whole.
constexpr size_t KeyBufferBytes = 4096;

struct KeysState {
  TermKey* Decoder = nullptr;
  std::deque<Key> Queue{};
  uint64_t EscapeDeadlineUs = 0;  // a lone Esc resolves then; 0 when none is waiting
};

KeysState Keys;

// Ctrl and plain characters as the PC's keyboard service codes them.
std::optional<Key> PcKeyOfCharacter(long c, bool ctrl) {
  if (ctrl) {
    if (c == 'c' || c == 'C') return Key{0, 0, true};  // the break key
    if (c >= 'a' && c <= 'z') return Key{keys::CtrlOf(char(c))};
    if (c >= 'A' && c <= 'Z') return Key{keys::CtrlOf(char(c - 'A' + 'a'))};
    if (c >= '[' && c <= '_') return Key{keys::CtrlOf(char(c))};  // Ctrl+[ \ ] ^ _: 27-31
    if (c == ' ') return Key{0, keys::CtrlTwo};  // NUL, typed as Ctrl+Space or Ctrl+2
    return std::nullopt;
  }
  const int code = c < 0x80 ? int(c) : UnicodeToCp437(char32_t(c));
  if (code <= 0) return std::nullopt;  // no code page 437 character
  return Key{uint8_t(code)};
}

std::optional<Key> PcKeyOfSymbol(TermKeySym sym, bool shift) {
  switch (sym) {
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
      return Key{keys::Backspace};
    case TERMKEY_SYM_TAB:
      return shift ? Key{0, keys::ShiftTab} : Key{keys::Tab};
    case TERMKEY_SYM_ENTER:
      return Key{keys::Enter};
    case TERMKEY_SYM_ESCAPE:
      return Key{keys::Esc};
    case TERMKEY_SYM_UP:
      return Key{0, keys::Up};
    case TERMKEY_SYM_DOWN:
      return Key{0, keys::Down};
    case TERMKEY_SYM_LEFT:
      return Key{0, keys::Left};
    case TERMKEY_SYM_RIGHT:
      return Key{0, keys::Right};
    case TERMKEY_SYM_PAGEUP:
      return Key{0, keys::PgUp};
    case TERMKEY_SYM_PAGEDOWN:
      return Key{0, keys::PgDn};
    // xterm's terminal description names ESC [1~ and ESC [4~ (Home and End on the Linux
    // console, tmux and screen) Find and Select.
    case TERMKEY_SYM_HOME:
    case TERMKEY_SYM_FIND:
      return Key{0, keys::Home};
    case TERMKEY_SYM_END:
    case TERMKEY_SYM_SELECT:
      return Key{0, keys::End};
    case TERMKEY_SYM_BEGIN:  // the keypad's middle key
      return Key{0, keys::KeypadCentre};
    case TERMKEY_SYM_INSERT:
      return Key{0, keys::Insert};
    case TERMKEY_SYM_DELETE:
      return Key{0, keys::Delete};
    default:
      return std::nullopt;
  }
}

// Terminals send Alt+key as Esc and the key, and an Esc typed just before a key looks the
// same: both are passed on, so no Esc is lost. Keys sent as escape sequences carry Alt in
// the sequence instead; for them the Alt is dropped.
bool EscapePrefixed(const TermKeyKey& key) {
  if (!(key.modifiers & TERMKEY_KEYMOD_ALT)) return false;
  if (key.type == TERMKEY_TYPE_UNICODE) return true;
  switch (key.code.sym) {
    case TERMKEY_SYM_ENTER:
    case TERMKEY_SYM_ESCAPE:
    case TERMKEY_SYM_TAB:
    case TERMKEY_SYM_BACKSPACE:
    case TERMKEY_SYM_DEL:
      return true;
    default:
      return false;
  }
}

void QueuePcKey(const TermKeyKey& key) {
  const bool ctrl = (key.modifiers & TERMKEY_KEYMOD_CTRL) != 0;
  std::optional<Key> pc;
  switch (key.type) {
    case TERMKEY_TYPE_UNICODE:
      if (EscapePrefixed(key)) Keys.Queue.push_back(Key{keys::Esc});
      pc = PcKeyOfCharacter(key.code.codepoint, ctrl);
      break;
    case TERMKEY_TYPE_FUNCTION:
      if (key.code.number >= 1 && key.code.number <= int(keys::FunctionKeys.size()))
        pc = Key{0, keys::FunctionKeys[key.code.number - 1]};
      break;
    case TERMKEY_TYPE_KEYSYM:
      if (EscapePrefixed(key)) Keys.Queue.push_back(Key{keys::Esc});
      pc = PcKeyOfSymbol(key.code.sym, (key.modifiers & TERMKEY_KEYMOD_SHIFT) != 0);
      break;
    default:  // mouse reports and answers to queries we never make
      break;
  }
  if (pc) Keys.Queue.push_back(*pc);
}

void DecodeKeys(bool force) {
  TermKeyKey key;
  for (;;) {
    const TermKeyResult result =
        force ? termkey_getkey_force(Keys.Decoder, &key) : termkey_getkey(Keys.Decoder, &key);
    if (result == TERMKEY_RES_KEY) {
      QueuePcKey(key);
      continue;
    }
    if (result != TERMKEY_RES_AGAIN) {
      Keys.EscapeDeadlineUs = 0;
    } else if (Keys.EscapeDeadlineUs == 0) {
      // The start of a sequence, or a lone Esc: libtermkey's timeout decides.
      Keys.EscapeDeadlineUs =
          MonotonicNowUs() + uint64_t(termkey_get_waittime(Keys.Decoder)) * 1000;
    }
    return;
  }
}

}  // namespace

bool OpenKeys(const char* term) {
  TermKey* decoder =
      termkey_new_abstract(term && *term ? term : "xterm",
                           TERMKEY_FLAG_UTF8 | TERMKEY_FLAG_NOTERMIOS | TERMKEY_FLAG_CONVERTKP);
  if (!decoder) return false;
  termkey_set_buffer_size(decoder, KeyBufferBytes);
  Keys = KeysState{};
  Keys.Decoder = decoder;
  return true;
}

void CloseKeys() {
  if (Keys.Decoder) termkey_destroy(Keys.Decoder);
  Keys = KeysState{};
}

bool ReadKeys(int inputFd) {
  char bytes[KeyBufferBytes];
  size_t room = std::min(sizeof bytes, termkey_get_buffer_remaining(Keys.Decoder));
  if (room == 0) {
    DecodeKeys(true);
    room = std::min(sizeof bytes, termkey_get_buffer_remaining(Keys.Decoder));
  }
  const ssize_t n = read(inputFd, bytes, room);
  if (n > 0) {
    termkey_push_bytes(Keys.Decoder, bytes, size_t(n));
    DecodeKeys(false);
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    return false;  // end of file, or the terminal hung up
  }
  return true;
}

void PushKeyBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    size_t room = termkey_get_buffer_remaining(Keys.Decoder);
    if (room == 0) {
      DecodeKeys(true);
      room = termkey_get_buffer_remaining(Keys.Decoder);
    }
    const size_t taken =
        termkey_push_bytes(Keys.Decoder, bytes.data(), std::min(room, bytes.size()));
    if (taken == 0) return;  // the decoder takes no more: what is left is dropped
    bytes.remove_prefix(taken);
    DecodeKeys(false);
  }
}

uint64_t KeysDeadlineUs() {
  return Keys.EscapeDeadlineUs;
}

void ResolveKeys() {
  DecodeKeys(true);
}

bool TakeQueuedKey(Key& key) {
  if (Keys.Queue.empty()) return false;
  key = Keys.Queue.front();
  Keys.Queue.pop_front();
  return true;
}

bool BreakQueued() {
  return std::any_of(Keys.Queue.begin(), Keys.Queue.end(), [](const Key& k) { return k.Break; });
}

}  // namespace host::terminal
