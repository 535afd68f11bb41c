#include "host/window/window_keys.h"

#include <array>

#include "host/picture/cp437.h"
#include "pc/keys.h"

namespace host {
namespace {

namespace keys = screen::keys;

struct ScanKey {
  SDL_Keycode Sym;
  uint8_t Scan;
};

// Keys the PC's keyboard service queues as 0 and a scan code.
constexpr std::array<ScanKey, 22> ExtendedKeys = {{
    {SDLK_UP, keys::Up},         {SDLK_DOWN, keys::Down},   {SDLK_LEFT, keys::Left},
    {SDLK_RIGHT, keys::Right},   {SDLK_PAGEUP, keys::PgUp}, {SDLK_PAGEDOWN, keys::PgDn},
    {SDLK_HOME, keys::Home},     {SDLK_END, keys::End},     {SDLK_INSERT, keys::Insert},
    {SDLK_DELETE, keys::Delete}, {SDLK_F1, keys::F1},       {SDLK_F2, keys::F2},
    {SDLK_F3, keys::F3},         {SDLK_F4, keys::F4},       {SDLK_F5, keys::F5},
    {SDLK_F6, keys::F6},         {SDLK_F7, keys::F7},       {SDLK_F8, keys::F8},
    {SDLK_F9, keys::F9},         {SDLK_F10, keys::F10},     {SDLK_F11, keys::F11},
    {SDLK_F12, keys::F12},
}};

// The keypad with Num Lock off is the cursor block (with Num Lock on it types digits).
constexpr std::array<ScanKey, 11> KeypadKeys = {{
    {SDLK_KP_8, keys::Up},
    {SDLK_KP_2, keys::Down},
    {SDLK_KP_4, keys::Left},
    {SDLK_KP_6, keys::Right},
    {SDLK_KP_9, keys::PgUp},
    {SDLK_KP_3, keys::PgDn},
    {SDLK_KP_7, keys::Home},
    {SDLK_KP_1, keys::End},
    {SDLK_KP_0, keys::Insert},
    {SDLK_KP_PERIOD, keys::Delete},
    {SDLK_KP_5, keys::KeypadCentre},
}};

template <size_t N>
bool QueueScanKey(const std::array<ScanKey, N>& table, SDL_Keycode sym, HostCore& core) {
  for (const ScanKey& k : table) {
    if (k.Sym != sym) continue;
    core.QueueKey(Key{0, k.Scan, false});
    return true;
  }
  return false;
}

}  // namespace

WindowKeyPress TakeWindowKey(const SDL_Keysym& keysym, HostCore& core) {
  const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
  const bool alt = (keysym.mod & KMOD_ALT) != 0;
  const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
  switch (keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      if (alt) return WindowKeyPress::ToggleFullscreen;
      core.QueueKey(Key{keys::Enter, 0, false});
      return WindowKeyPress::Taken;
    case SDLK_ESCAPE:
      core.QueueKey(Key{keys::Esc, 0, false});
      return WindowKeyPress::Taken;
    case SDLK_BACKSPACE:
      core.QueueKey(Key{keys::Backspace, 0, false});
      return WindowKeyPress::Taken;
    case SDLK_TAB:
      core.QueueKey(shift ? Key{0, keys::ShiftTab, false} : Key{keys::Tab, 0, false});
      return WindowKeyPress::Taken;
    case SDLK_PAUSE:  // X reports Ctrl+Break as Ctrl+Pause
      if (ctrl) core.QueueKey(Key{0, 0, true});
      return WindowKeyPress::Taken;
    default:
      break;
  }
  if (ctrl && !alt && keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) {
    core.QueueKey(Key{keys::CtrlOf(char(keysym.sym)), 0, false});
    return WindowKeyPress::Taken;
  }
  if (!QueueScanKey(ExtendedKeys, keysym.sym, core) && (keysym.mod & KMOD_NUM) == 0)
    QueueScanKey(KeypadKeys, keysym.sym, core);
  return WindowKeyPress::Taken;
}

void TakeWindowText(const char* utf8, HostCore& core) {
  const auto* p = reinterpret_cast<const unsigned char*>(utf8);
  while (*p != 0) {
    int length = 1;
    char32_t c = *p;
    if ((*p & 0xE0) == 0xC0) {
      length = 2;
      c = *p & 0x1F;
    } else if ((*p & 0xF0) == 0xE0) {
      length = 3;
      c = *p & 0x0F;
    } else if ((*p & 0xF8) == 0xF0) {
      length = 4;
      c = *p & 0x07;
    } else if (*p >= 0x80) {
      ++p;  // not the start of a character
      continue;
    }
    int i = 1;
    for (; i < length && (p[i] & 0xC0) == 0x80; ++i) c = c << 6 | (p[i] & 0x3F);
    p += i;
    if (i < length) continue;  // cut short
    const int code = TypedToCp437(c);
    if (code > 0) core.QueueKey(Key{uint8_t(code), 0, false});
  }
}

}  // namespace host
