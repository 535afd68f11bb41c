// SDL's key and text events, injected on the dummy driver, read back as the PC's codes.

#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/window/window.h"
#include "pc/keys.h"
#include "support/keys.h"
#include "support/rows.h"
#include "window_peer.h"

namespace window_test {
namespace {

using host::BreakKey;
using host::CharKey;
using host::ExtendedKey;
using host::Key;
namespace keys = screen::keys;
using test_support::PrintTo;

// Starts from the matching press so that the key fields agree, then changes both the event type
// and the key state, which SDL reports separately.
SDL_Event KeyUp(SDL_Keycode sym) {
  SDL_Event event = KeyDown(sym);
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  return event;
}

// Text as SDL delivers it, in UTF-8 and apart from the key event. One event may hold several
// characters.
SDL_Event Text(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  // Copies at most one byte less than the buffer holds. The event was zeroed, so the last byte
  // stays 0 and the text is terminated even when it is cut; a long text could be cut inside a
  // UTF-8 sequence.
  std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
  return event;
}

// Events to inject and the exact keys they must give. The two lists need not be equally long: a
// letter's two events give one key, one input method text gives three, and a key release gives
// none.
struct KeyCase {
  // Also the source of the test's name, so it must stay unique once its punctuation and spaces
  // have become underscores.
  const char* Name;
  std::vector<SDL_Event> Events;
  std::vector<Key> Keys;
};

// As X delivers them: a key that types a character comes as a key event and a text event;
// a control character types no text.
const std::vector<KeyCase> KeyCases = {
    {"letter", {KeyDown(SDLK_a), Text("a")}, {CharKey('a')}},
    {"capital", {KeyDown(SDLK_q, KMOD_LSHIFT), Text("Q")}, {CharKey('Q')}},
    {"digit", {KeyDown(SDLK_7), Text("7")}, {CharKey('7')}},
    {"space", {KeyDown(SDLK_SPACE), Text(" ")}, {CharKey(' ')}},
    {"CP437 letter", {Text("\xC3\xA9")}, {CharKey(130)}},  // é
    {"CP437 block", {Text("\xE2\x96\x93")}, {CharKey(178)}},
    {"CP437 Greek", {Text("\xCF\x80")}, {CharKey(227)}},  // π
    {"no CP437 character", {Text("\xE2\x82\xAC")}, {}},   // €
    {"input method text", {Text("ab\xC3\xA9")}, {CharKey('a'), CharKey('b'), CharKey(130)}},
    {"broken UTF-8", {Text("\xC3x\xA9y")}, {CharKey('x'), CharKey('y')}},
    {"Enter", {KeyDown(SDLK_RETURN)}, {CharKey(keys::Enter)}},
    {"keypad Enter", {KeyDown(SDLK_KP_ENTER)}, {CharKey(keys::Enter)}},
    {"Esc", {KeyDown(SDLK_ESCAPE)}, {CharKey(keys::Esc)}},
    {"Backspace", {KeyDown(SDLK_BACKSPACE)}, {CharKey(keys::Backspace)}},
    {"Tab", {KeyDown(SDLK_TAB)}, {CharKey(keys::Tab)}},
    {"Shift+Tab", {KeyDown(SDLK_TAB, KMOD_LSHIFT)}, {ExtendedKey(keys::ShiftTab)}},
    {"Up", {KeyDown(SDLK_UP)}, {ExtendedKey(keys::Up)}},
    {"Down", {KeyDown(SDLK_DOWN)}, {ExtendedKey(keys::Down)}},
    {"Left", {KeyDown(SDLK_LEFT)}, {ExtendedKey(keys::Left)}},
    {"Right", {KeyDown(SDLK_RIGHT)}, {ExtendedKey(keys::Right)}},
    {"PgUp", {KeyDown(SDLK_PAGEUP)}, {ExtendedKey(keys::PgUp)}},
    {"PgDn", {KeyDown(SDLK_PAGEDOWN)}, {ExtendedKey(keys::PgDn)}},
    {"Home", {KeyDown(SDLK_HOME)}, {ExtendedKey(keys::Home)}},
    {"End", {KeyDown(SDLK_END)}, {ExtendedKey(keys::End)}},
    {"Ins", {KeyDown(SDLK_INSERT)}, {ExtendedKey(keys::Insert)}},
    {"Del", {KeyDown(SDLK_DELETE)}, {ExtendedKey(keys::Delete)}},
    {"F1", {KeyDown(SDLK_F1)}, {ExtendedKey(keys::F1)}},
    {"F5", {KeyDown(SDLK_F5)}, {ExtendedKey(keys::F5)}},
    {"F10", {KeyDown(SDLK_F10)}, {ExtendedKey(keys::F10)}},
    {"F11", {KeyDown(SDLK_F11)}, {ExtendedKey(keys::F11)}},
    {"F12", {KeyDown(SDLK_F12)}, {ExtendedKey(keys::F12)}},
    {"held Down repeats",
     {KeyDown(SDLK_DOWN), KeyDown(SDLK_DOWN, KMOD_NONE, true)},
     {ExtendedKey(keys::Down), ExtendedKey(keys::Down)}},
    {"keypad 8, Num Lock off", {KeyDown(SDLK_KP_8)}, {ExtendedKey(keys::Up)}},
    {"keypad 3, Num Lock off", {KeyDown(SDLK_KP_3)}, {ExtendedKey(keys::PgDn)}},
    {"keypad 2, Num Lock off", {KeyDown(SDLK_KP_2)}, {ExtendedKey(keys::Down)}},
    {"keypad 4, Num Lock off", {KeyDown(SDLK_KP_4)}, {ExtendedKey(keys::Left)}},
    {"keypad 6, Num Lock off", {KeyDown(SDLK_KP_6)}, {ExtendedKey(keys::Right)}},
    {"keypad 9, Num Lock off", {KeyDown(SDLK_KP_9)}, {ExtendedKey(keys::PgUp)}},
    {"keypad 7, Num Lock off", {KeyDown(SDLK_KP_7)}, {ExtendedKey(keys::Home)}},
    {"keypad 1, Num Lock off", {KeyDown(SDLK_KP_1)}, {ExtendedKey(keys::End)}},
    {"keypad 0, Num Lock off", {KeyDown(SDLK_KP_0)}, {ExtendedKey(keys::Insert)}},
    {"keypad period, Num Lock off", {KeyDown(SDLK_KP_PERIOD)}, {ExtendedKey(keys::Delete)}},
    {"keypad 5, Num Lock off", {KeyDown(SDLK_KP_5)}, {ExtendedKey(keys::KeypadCentre)}},
    {"keypad 8, Num Lock on", {KeyDown(SDLK_KP_8, KMOD_NUM), Text("8")}, {CharKey('8')}},
    {"Ctrl+A", {KeyDown(SDLK_a, KMOD_LCTRL)}, {CharKey(keys::CtrlOf('a'))}},
    {"Ctrl+C is an ordinary key", {KeyDown(SDLK_c, KMOD_LCTRL)}, {CharKey(keys::CtrlOf('c'))}},
    {"Ctrl+Z (right Ctrl)", {KeyDown(SDLK_z, KMOD_RCTRL)}, {CharKey(keys::CtrlOf('z'))}},
    {"Ctrl+Pause is the break", {KeyDown(SDLK_PAUSE, KMOD_LCTRL)}, {BreakKey()}},
    {"Pause alone", {KeyDown(SDLK_PAUSE)}, {}},
    {"Alt+Enter is not a key", {KeyDown(SDLK_RETURN, KMOD_LALT)}, {}},
    {"key releases", {KeyUp(SDLK_a), KeyUp(SDLK_UP)}, {}},
    {"closing the window", {Quit()}, {BreakKey()}},
    {"typed ahead, in order",
     {KeyDown(SDLK_x), Text("x"), KeyDown(SDLK_DOWN), KeyDown(SDLK_RETURN)},
     {CharKey('x'), ExtendedKey(keys::Down), CharKey(keys::Enter)}},
};

// Gives each test a freshly opened host on the dummy video driver. Tests inject events into SDL's
// queue and read them back through PollKey, so they cover the host's whole translation without a
// real keyboard.
class WindowKeys : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override {
    // Has to come before the open, since SDL picks its video driver when video is initialised.
    UseDummyVideo();
    std::string failure;
    Host = host::OpenWindowHost(&failure);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use Host without
    // checking it.
    ASSERT_TRUE(Host) << failure;
  }

  // Polls with no wait until nothing is left and returns the keys in the order they came. The
  // tests use it both to clear what opening the window queued and to collect results.
  std::vector<Key> Drain() {
    std::vector<Key> keys;
    Key key;
    while (Host->PollKey(key, 0)) keys.push_back(key);
    return keys;
  }

  // Destroyed with the fixture, which lets the next test open its own window; a second host cannot
  // be opened while one exists.
  std::unique_ptr<host::Host> Host;
};

TEST_P(WindowKeys, ReadAsPcCodes) {
  Drain();  // the window's own events
  // The event is copied because SDL_PushEvent takes a non-const pointer. It returns 1 when the
  // event was queued, 0 when a filter dropped it and a negative number on error, hence the
  // comparison with 1.
  for (SDL_Event event : GetParam().Events) ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
  // Comparing whole sequences also catches surplus keys, such as a letter reported once for its
  // key event and again for its text.
  EXPECT_EQ(Drain(), GetParam().Keys);
}

INSTANTIATE_TEST_SUITE_P(Keys, WindowKeys, ::testing::ValuesIn(KeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           // gtest accepts only letters, digits and underscores here, so "Ctrl+Z
                           // (right Ctrl)" becomes "Ctrl_Z__right_Ctrl_". The cast to unsigned
                           // char is needed because isalnum is undefined for negative values.
                           std::string name;
                           for (const char c : std::string(info.param.Name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

using WindowKeyWait = WindowKeys;

// A single text event carries two characters. The first poll returns 'x', and 'y' must be kept for
// the second, which finds it without waiting and with no new event.
TEST_F(WindowKeyWait, OneKeyAtATimeTheRestQueued) {
  SDL_Event text = Text("xy");
  SDL_PushEvent(&text);
  Key key;
  ASSERT_TRUE(Host->PollKey(key, 100));
  EXPECT_EQ(key, CharKey('x'));
  ASSERT_TRUE(Host->PollKey(key, 0));
  EXPECT_EQ(key, CharKey('y'));
  EXPECT_FALSE(Host->PollKey(key, 0));
}

// The key arrives from another thread about 50 ms into a 5 s wait. The 2 s limit leaves room for a
// slow machine, yet fails if PollKey sleeps its full time before looking.
TEST_F(WindowKeyWait, KeyEndsTheWaitEarly) {
  Drain();
  const uint64_t startUs = Host->NowUs();
  std::thread typist([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SDL_Event event = KeyDown(SDLK_ESCAPE);
    SDL_PushEvent(&event);
  });
  Key key;
  const bool got = Host->PollKey(key, 5000);
  // Joined before anything is checked, because destroying a thread that is still joinable ends the
  // process.
  typist.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(key, CharKey(keys::Esc));
  EXPECT_LT(Host->NowUs() - startUs, 2'000'000u);
}

// PollKey takes milliseconds and NowUs gives microseconds, so 30 becomes 30'000. Only the lower
// bound is checked, as a busy machine may wake the wait late.
TEST_F(WindowKeyWait, WaitsItsTimeWhenNothingComes) {
  Drain();
  const uint64_t startUs = Host->NowUs();
  Key key;
  EXPECT_FALSE(Host->PollKey(key, 30));
  EXPECT_GE(Host->NowUs() - startUs, 30'000u);
}

// SDL turns them into a quit event: the program ends as on a closed window.
TEST_F(WindowKeyWait, TerminationSignalsRaiseTheBreak) {
  for (const int number : {SIGTERM, SIGINT}) {
    Drain();
    // raise returns after the handler has run on this thread, so the signal is already noted when
    // PollKey is called. Without SDL's handler the signal would end the test program.
    ASSERT_EQ(raise(number), 0);
    Key key;
    ASSERT_TRUE(Host->PollKey(key, 100)) << "signal " << number;
    EXPECT_EQ(key, BreakKey()) << "signal " << number;
    // One signal must give one break, with no second one left for the next round.
    EXPECT_FALSE(Host->PollKey(key, 0));
  }
}

// Finds the host's window through SDL, by trying low window IDs and comparing titles. An ID not in
// use gives null, which is checked before the title is read. The title must match the one the host
// sets, or the caller's assertion fails.
SDL_Window* OurWindow() {
  for (Uint32 id = 1; id < 100; ++id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window && std::string(SDL_GetWindowTitle(window)) == "kov0793") return window;
  }
  return nullptr;
}

// Two presses from a windowed start: the first must turn fullscreen on, the second off again.
// Right Alt is used here, left Alt in the key table.
TEST_F(WindowKeyWait, AltEnterTogglesFullscreen) {
  SDL_Window* window = OurWindow();
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
  for (const bool fullAfter : {true, false}) {
    SDL_Event event = KeyDown(SDLK_RETURN, KMOD_RALT);
    SDL_PushEvent(&event);
    // Draining is also what makes the host handle the press, so it has to come before the window's
    // flags are read.
    EXPECT_TRUE(Drain().empty());
    // SDL's desktop fullscreen mode includes this bit as well, so the check holds for either kind
    // of fullscreen.
    EXPECT_EQ((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0, fullAfter);
  }
}

}  // namespace
}  // namespace window_test
