// The browser's KeyboardEvent codes as the PC's keyboard codes, and which keys stay the
// browser's.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/web/web_keys.h"
#include "pc/keys.h"
#include "support/keys.h"

namespace web_test {
namespace {

using host::BreakKey;
using host::CharKey;
using host::ExtendedKey;
using host::Key;
using host::MapWebKey;
using host::WebModifiers;
namespace keys = screen::keys;

// The flags here are set by position: Ctrl, Alt, Shift, Meta, and a fifth that is set just for
// AltGr. Reordering the struct's fields would still compile but would change what each constant
// stands for.
constexpr WebModifiers None{};
constexpr WebModifiers Shift{false, false, true, false, false};
constexpr WebModifiers Ctrl{true, false, false, false, false};
constexpr WebModifiers Alt{false, true, false, false, false};
constexpr WebModifiers Meta{false, false, false, true, false};
// Ctrl and Alt are set along with the fifth flag, so a mapping that looked at Ctrl alone would
// take AltGr+Q for a control code. The table's KeyQ row wants the typed '@' instead.
constexpr WebModifiers AltGr{true, true, false, false, true};  // as Windows reports AltGr

// One key press and the key it must queue. Code names the key's position and Typed the character
// the layout gives, so an AZERTY "KeyQ" that types 'a' must come out as 'a'.
struct Row {
  std::string Code;
  // 0 when the press types no character. This is what separates the two Numpad8 rows: U'8' wants
  // the digit, 0 wants Up.
  char32_t Typed;
  WebModifiers Modifiers;
  Key Want;
  // Kept apart from Want because a key can be queued and still be left to the browser, as Ctrl+C
  // is.
  bool PreventDefault;
};

// gtest finds this by argument-dependent lookup, so it has to stay in Row's namespace. The cast
// makes the character print as a number: U'é' shows as U+e9. Modifiers are not printed, so Tab and
// Shift+Tab look the same in a failure message.
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.Code << " typing U+" << std::hex << uint32_t(row.Typed);
}

class QueuedKeys : public testing::TestWithParam<Row> {};

TEST_P(QueuedKeys, ReachTheProgramAsThePcCodesThem) {
  const Row& row = GetParam();
  const host::WebKeyAction action = MapWebKey(row.Code, row.Typed, row.Modifiers);
  // Fatal, because comparing the key says nothing useful when none was queued.
  ASSERT_TRUE(action.Queued);
  EXPECT_EQ(action.Key, row.Want);
  EXPECT_EQ(action.PreventDefault, row.PreventDefault);
  EXPECT_FALSE(action.ToggleFullscreen);
}

INSTANTIATE_TEST_SUITE_P(Table, QueuedKeys,
                         testing::Values(
                             // Characters as the layout types them, in code page 437.
                             Row{"KeyA", U'a', None, CharKey('a'), true},
                             Row{"KeyA", U'A', Shift, CharKey('A'), true},
                             Row{"KeyQ", U'a', None, CharKey('a'), true},  // an AZERTY layout
                             Row{"Space", U' ', None, CharKey(' '), true},
                             Row{"Digit2", U'é', None, CharKey(0x82), true},
                             Row{"KeyQ", U'@', AltGr, CharKey('@'), true},
                             Row{"Numpad8", U'8', None, CharKey('8'), true},  // Num Lock on
                             // The keys with no character.
                             Row{"Enter", 0, None, CharKey(keys::Enter), true},
                             Row{"NumpadEnter", 0, None, CharKey(keys::Enter), true},
                             Row{"Escape", 0, None, CharKey(keys::Esc), true},
                             Row{"Backspace", 0, None, CharKey(keys::Backspace), true},
                             Row{"ArrowUp", 0, None, ExtendedKey(keys::Up), true},
                             Row{"ArrowDown", 0, None, ExtendedKey(keys::Down), true},
                             Row{"ArrowLeft", 0, None, ExtendedKey(keys::Left), true},
                             Row{"ArrowRight", 0, None, ExtendedKey(keys::Right), true},
                             Row{"PageUp", 0, None, ExtendedKey(keys::PgUp), true},
                             Row{"PageDown", 0, None, ExtendedKey(keys::PgDn), true},
                             Row{"Home", 0, None, ExtendedKey(keys::Home), true},
                             Row{"End", 0, None, ExtendedKey(keys::End), true},
                             Row{"Insert", 0, None, ExtendedKey(keys::Insert), true},
                             Row{"Delete", 0, None, ExtendedKey(keys::Delete), true},
                             // The keypad with Num Lock off names the cursor block.
                             Row{"Numpad8", 0, None, ExtendedKey(keys::Up), true},
                             Row{"Numpad2", 0, None, ExtendedKey(keys::Down), true},
                             Row{"Numpad4", 0, None, ExtendedKey(keys::Left), true},
                             Row{"Numpad6", 0, None, ExtendedKey(keys::Right), true},
                             Row{"Numpad9", 0, None, ExtendedKey(keys::PgUp), true},
                             Row{"Numpad3", 0, None, ExtendedKey(keys::PgDn), true},
                             Row{"Numpad7", 0, None, ExtendedKey(keys::Home), true},
                             Row{"Numpad1", 0, None, ExtendedKey(keys::End), true},
                             Row{"Numpad0", 0, None, ExtendedKey(keys::Insert), true},
                             Row{"NumpadDecimal", 0, None, ExtendedKey(keys::Delete), true},
                             Row{"Numpad5", 0, None, ExtendedKey(keys::KeypadCentre), true},
                             // Ctrl+Break; Ctrl and a letter is its control code, the browser's
                             // shortcut still its own; so are the function keys.
                             Row{"Pause", 0, Ctrl, BreakKey(), true},
                             Row{"KeyC", U'c', Ctrl, CharKey(3), false},
                             Row{"KeyZ", U'z', Ctrl, CharKey(26), false},
                             Row{"F1", 0, None, ExtendedKey(keys::F1), false},
                             Row{"F5", 0, None, ExtendedKey(keys::F5), false},
                             Row{"F12", 0, None, ExtendedKey(keys::F12), false},
                             Row{"ArrowLeft", 0, Alt, ExtendedKey(keys::Left), false}));

// A press that must have no effect on the program. It has no wanted key or flag, since the same
// result is expected of every row.
struct Ignored {
  std::string Code;
  char32_t Typed;
  WebModifiers Modifiers;
};

void PrintTo(const Ignored& row, std::ostream* os) {
  *os << row.Code << " typing U+" << std::hex << uint32_t(row.Typed);
}

class IgnoredKeys : public testing::TestWithParam<Ignored> {};

// Both flags matter: a key that is not queued but has its default prevented would be lost to the
// program and the browser alike.
TEST_P(IgnoredKeys, StayTheBrowsers) {
  const Ignored& row = GetParam();
  const host::WebKeyAction action = MapWebKey(row.Code, row.Typed, row.Modifiers);
  EXPECT_FALSE(action.Queued);
  EXPECT_FALSE(action.PreventDefault);
  EXPECT_FALSE(action.ToggleFullscreen);
}

INSTANTIATE_TEST_SUITE_P(Table, IgnoredKeys,
                         testing::Values(Ignored{"ShiftLeft", 0, Shift},
                                         Ignored{"ControlLeft", 0, Ctrl},
                                         Ignored{"Pause", 0, None},  // Pause alone
                                         Ignored{"Tab", 0, None},    // the focus moves on
                                         Ignored{"Tab", 0, Shift},
                                         Ignored{"KeyL", U'l', Meta},    // Cmd+L
                                         Ignored{"KeyF", U'f', Alt},     // a menu's access key
                                         Ignored{"Digit1", U'1', Ctrl},  // Ctrl+1: first tab
                                         Ignored{"KeyA", U'€', None}));  // no code page 437 glyph

// Alt alone does not keep a key from the program, as the Alt+ArrowLeft row above is queued; it is
// the pair with Enter that is taken out. The default is prevented too, so the browser does not act
// on the same press.
TEST(WebKeys, AltEnterTogglesFullscreenAndReachesNothing) {
  for (const char* code : {"Enter", "NumpadEnter"}) {
    const host::WebKeyAction action = MapWebKey(code, 0, Alt);
    EXPECT_TRUE(action.ToggleFullscreen) << code;
    EXPECT_FALSE(action.Queued) << code;
    EXPECT_TRUE(action.PreventDefault) << code;
  }
}

}  // namespace
}  // namespace web_test
