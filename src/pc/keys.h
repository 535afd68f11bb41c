#pragma once
// The PC's keyboard codes, named once. The keyboard service queues a key as its character
// code, or as 0 and the key's scan code for a key with no character (the cursor block, the
// function keys). The hosts map their keys to these; the logic and the tests read them.

#include <array>
#include <cstdint>

namespace screen::keys {

// Character codes.
constexpr uint8_t BreakChar = 3;  // Ctrl+C's code: what the break key leaves in the queue
constexpr uint8_t Bell = 7;
constexpr uint8_t Backspace = 8;
constexpr uint8_t Tab = 9;
constexpr uint8_t LineFeed = 10;
constexpr uint8_t Enter = 13;  // also the carriage return
constexpr uint8_t Esc = 27;

// Ctrl+A to Ctrl+Z are codes 1-26; Ctrl+[ \ ] ^ _ go on to 31.
constexpr uint8_t CtrlOf(char letter) {
  return uint8_t(letter >= 'a' && letter <= 'z' ? letter - 'a' + 1 : letter - '@');
}

// Scan codes of the keys with no character.
constexpr uint8_t CtrlTwo = 3;  // NUL: Ctrl+2 (or Ctrl+Space in a terminal)
constexpr uint8_t ShiftTab = 15;
constexpr uint8_t F1 = 59;
constexpr uint8_t F2 = 60;
constexpr uint8_t F3 = 61;
constexpr uint8_t F4 = 62;
constexpr uint8_t F5 = 63;
constexpr uint8_t F6 = 64;
constexpr uint8_t F7 = 65;
constexpr uint8_t F8 = 66;
constexpr uint8_t F9 = 67;
constexpr uint8_t F10 = 68;
constexpr uint8_t Home = 71;
constexpr uint8_t Up = 72;
constexpr uint8_t PgUp = 73;
constexpr uint8_t Left = 75;
constexpr uint8_t KeypadCentre = 76;  // the keypad's 5 with Num Lock off
constexpr uint8_t Right = 77;
constexpr uint8_t End = 79;
constexpr uint8_t Down = 80;
constexpr uint8_t PgDn = 81;
constexpr uint8_t Insert = 82;
constexpr uint8_t Delete = 83;
// The enhanced keyboard's later additions, after the shifted and Ctrl function keys.
constexpr uint8_t F11 = 133;
constexpr uint8_t F12 = 134;

// F1-F12 in order: FunctionKeys[n - 1] is Fn's scan code.
constexpr std::array<uint8_t, 12> FunctionKeys = {F1, F2, F3, F4,  F5,  F6,
                                                  F7, F8, F9, F10, F11, F12};

}  // namespace screen::keys
