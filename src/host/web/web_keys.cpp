#include "host/web/web_keys.h"

#include <array>

#include "host/picture/cp437.h"
#include "pc/keys.h"

namespace host {
namespace {

namespace keys = screen::keys;

struct ScanKey {
  std::string_view Code;
  uint8_t Scan;
};

// Keys the PC's keyboard service queues as 0 and a scan code.
constexpr std::array<ScanKey, 22> ExtendedKeys = {{
    {"ArrowUp", keys::Up},     {"ArrowDown", keys::Down},
    {"ArrowLeft", keys::Left}, {"ArrowRight", keys::Right},
    {"PageUp", keys::PgUp},    {"PageDown", keys::PgDn},
    {"Home", keys::Home},      {"End", keys::End},
    {"Insert", keys::Insert},  {"Delete", keys::Delete},
    {"F1", keys::F1},          {"F2", keys::F2},
    {"F3", keys::F3},          {"F4", keys::F4},
    {"F5", keys::F5},          {"F6", keys::F6},
    {"F7", keys::F7},          {"F8", keys::F8},
    {"F9", keys::F9},          {"F10", keys::F10},
    {"F11", keys::F11},        {"F12", keys::F12},
}};

// The keypad with Num Lock off is the cursor block (with Num Lock on it types digits).
constexpr std::array<ScanKey, 11> KeypadKeys = {{
    {"Numpad8", keys::Up},
    {"Numpad2", keys::Down},
    {"Numpad4", keys::Left},
    {"Numpad6", keys::Right},
    {"Numpad9", keys::PgUp},
    {"Numpad3", keys::PgDn},
    {"Numpad7", keys::Home},
    {"Numpad1", keys::End},
    {"Numpad0", keys::Insert},
    {"NumpadDecimal", keys::Delete},
    {"Numpad5", keys::KeypadCentre},
}};

template <size_t N>
bool FindScan(const std::array<ScanKey, N>& table, std::string_view code, uint8_t& scan) {
  for (const ScanKey& k : table) {
    if (k.Code != code) continue;
    scan = k.Scan;
    return true;
  }
  return false;
}

WebKeyAction Queue(Key key, bool preventDefault) {
  WebKeyAction action;
  action.Queued = true;
  action.Key = key;
  action.PreventDefault = preventDefault;
  return action;
}

}  // namespace

WebKeyAction MapWebKey(std::string_view code, char32_t typed, WebModifiers modifiers) {
  const bool typing = modifiers.AltGraph || (!modifiers.Ctrl && !modifiers.Alt && !modifiers.Meta);
  const bool plain = !modifiers.Ctrl && !modifiers.Alt && !modifiers.Meta;
  if (code == "Enter" || code == "NumpadEnter") {
    if (modifiers.Alt && !modifiers.Ctrl && !modifiers.Meta) {
      WebKeyAction action;
      action.ToggleFullscreen = true;
      action.PreventDefault = true;
      return action;
    }
    return Queue(Key{keys::Enter, 0, false}, plain);
  }
  if (code == "Escape") return Queue(Key{keys::Esc, 0, false}, plain);
  if (code == "Backspace") return Queue(Key{keys::Backspace, 0, false}, plain);
  // Tab moves the focus on, out of the page, as a keyboard user expects of any page.
  if (code == "Tab") return {};
  // Ctrl+Break: browsers report it as Ctrl+Pause.
  if (code == "Pause") {
    if (!modifiers.Ctrl) return {};
    return Queue(Key{0, 0, true}, true);
  }
  if (modifiers.Ctrl && !modifiers.Alt && code.size() == 4 && code.substr(0, 3) == "Key") {
    const char letter = code[3];
    if (letter >= 'A' && letter <= 'Z')
      return Queue(Key{keys::CtrlOf(char(letter - 'A' + 'a')), 0, false}, false);
  }
  uint8_t scan = 0;
  if (FindScan(ExtendedKeys, code, scan)) {
    const bool functionKey = code.size() >= 2 && code[0] == 'F';
    return Queue(Key{0, scan, false}, plain && !functionKey);
  }
  if (typed == 0 && FindScan(KeypadKeys, code, scan)) return Queue(Key{0, scan, false}, plain);
  if (typed == 0 || !typing) return {};
  const int character = TypedToCp437(typed);
  if (character <= 0) return {};
  return Queue(Key{uint8_t(character), 0, false}, true);
}

}  // namespace host
