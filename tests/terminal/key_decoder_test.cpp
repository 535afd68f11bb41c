// The key decoder on its own: the forms terminals send keys in, and what must be dropped.

#include "host/terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "pc/keys.h"
#include "support/decoded_keys.h"
#include "support/keys.h"
#include "support/pc_keys.h"
#include "support/rows.h"

namespace terminal_test {
namespace {

using test_support::PrintTo;

namespace keys = screen::keys;
using host::BreakKey;
using host::CharKey;
using host::ExtendedKey;
using host::Key;

struct DecodeCase {
  const char* Name;
  // A std::string because a key can be a zero byte: the NUL row is built with a length of 1, where
  // a plain literal would end at once.
  std::string Bytes;
  // The exact keys in order; empty when the bytes must vanish without leaving one.
  std::vector<Key> Keys;
};

// Shorthands for keys the table repeats. They stay above DecodeCases because its rows copy them
// while the file's globals are set up, from top to bottom.
const Key Up = ExtendedKey(keys::Up);
const Key Down = ExtendedKey(keys::Down);
const Key Left = ExtendedKey(keys::Left);
const Key Right = ExtendedKey(keys::Right);
const Key Home = ExtendedKey(keys::Home);
const Key End = ExtendedKey(keys::End);
const Key Esc = CharKey(keys::Esc);

const std::vector<DecodeCase> DecodeCases = {
    // xterm, and the modifiers it puts into the parameters
    {"xterm Up", "\x1b[A", {Up}},
    {"xterm Shift+Down", "\x1b[1;2B", {Down}},
    {"xterm Ctrl+Alt+Left", "\x1b[1;7D", {Left}},
    {"xterm Home", "\x1b[H", {Home}},
    {"xterm Ctrl+End", "\x1b[1;5F", {End}},
    {"xterm application Right", "\x1bOC", {Right}},
    {"xterm application Home", "\x1bOH", {Home}},
    {"xterm Shift+F1", "\x1b[1;2P", {ExtendedKey(keys::F1)}},
    {"xterm Ctrl+PgUp", "\x1b[5;5~", {ExtendedKey(keys::PgUp)}},
    {"xterm Shift+F5", "\x1b[15;2~", {ExtendedKey(keys::F5)}},
    {"xterm Shift+Tab", "\x1b[Z", {ExtendedKey(keys::ShiftTab)}},
    {"xterm keypad 5", "\x1b[E", {ExtendedKey(keys::KeypadCentre)}},
    // VT220 and the keys numbered in Esc [ n ~
    {"VT220 Find", "\x1b[1~", {Home}},
    {"VT220 Select", "\x1b[4~", {End}},
    {"VT220 Ins", "\x1b[2~", {ExtendedKey(keys::Insert)}},
    {"VT220 Del", "\x1b[3~", {ExtendedKey(keys::Delete)}},
    {"VT220 PgDn", "\x1b[6~", {ExtendedKey(keys::PgDn)}},
    {"VT220 F1", "\x1b[11~", {ExtendedKey(keys::F1)}},
    {"VT220 F10", "\x1b[21~", {ExtendedKey(keys::F10)}},
    {"VT220 F12", "\x1b[24~", {ExtendedKey(keys::F12)}},
    {"VT220 F13 is no PC key", "\x1b[25~", {}},
    // the Linux console
    {"Linux F1", "\x1b[[A", {ExtendedKey(keys::F1)}},
    {"Linux F5", "\x1b[[E", {ExtendedKey(keys::F5)}},
    {"Linux keypad 5", "\x1b[G", {ExtendedKey(keys::KeypadCentre)}},
    // rxvt
    {"rxvt Home", "\x1b[7~", {Home}},
    {"rxvt End", "\x1b[8~", {End}},
    {"rxvt Shift+Up", "\x1b[a", {Up}},
    {"rxvt Ctrl+Down", "\x1bOb", {Down}},
    {"rxvt Shift+PgUp", "\x1b[5$", {ExtendedKey(keys::PgUp)}},
    {"rxvt Ctrl+PgDn", "\x1b[6^", {ExtendedKey(keys::PgDn)}},
    {"rxvt Ctrl+Shift+Del", "\x1b[3@", {ExtendedKey(keys::Delete)}},
    // 8-bit controls
    {"C1 CSI Up",
     "\x9b"
     "A",
     {Up}},
    {"C1 CSI PgUp",
     "\x9b"
     "5~",
     {ExtendedKey(keys::PgUp)}},
    {"C1 SS3 F1",
     "\x8f"
     "P",
     {ExtendedKey(keys::F1)}},
    // the keypad in application mode
    {"keypad 7", "\x1bOw", {CharKey('7')}},
    {"keypad minus", "\x1bOm", {CharKey('-')}},
    {"keypad equals", "\x1bOX", {CharKey('=')}},
    {"keypad Enter", "\x1bOM", {CharKey(keys::Enter)}},
    // characters with their modifiers spelt out
    {"CSI u Ctrl+C is the break", "\x1b[99;5u", {BreakKey()}},
    {"CSI u Ctrl+A", "\x1b[97;5u", {CharKey(1)}},
    {"CSI u Shift+Tab", "\x1b[9;2u", {ExtendedKey(keys::ShiftTab)}},
    {"CSI u Esc", "\x1b[27u", {Esc}},
    {"modifyOtherKeys Ctrl+Z", "\x1b[27;5;122~", {CharKey(26)}},
    {"modifyOtherKeys no character", "\x1b[27;5;1114111~", {}},
    // Esc and what follows it
    {"Esc alone", "\x1b", {Esc}},
    {"Esc before a sequence key is kept", "\x1b\x1b[A", {Esc, Up}},
    {"Esc before an 8-bit sequence is kept",
     "\x1b\x9b"
     "B",
     {Esc, Down}},
    {"Alt+x", "\x1bx", {Esc, CharKey('x')}},
    {"Alt+Ctrl+C", "\x1b\x03", {Esc, BreakKey()}},
    {"Alt+Backspace", "\x1b\x7f", {Esc, CharKey(keys::Backspace)}},
    {"Esc [ alone is Alt+[", "\x1b[", {Esc, CharKey('[')}},
    {"Esc O alone is Alt+O", "\x1bO", {Esc, CharKey('O')}},
    {"three Esc", "\x1b\x1b\x1b", {Esc, Esc, Esc}},
    // characters
    {"UTF-8 e acute", "\xc3\xa9", {CharKey(130)}},
    {"UTF-8 shade block", "\xe2\x96\x93", {CharKey(178)}},
    {"UTF-8 smiley is code 1", "\xe2\x98\xba", {CharKey(1)}},
    {"UTF-8 emoji has no code", "\xf0\x9f\x98\x80", {}},
    {"overlong slash", "\xc0\xaf", {}},
    {"overlong three bytes", "\xe0\x80\xaf", {}},
    {"surrogate", "\xed\xa0\x80", {}},
    {"past the last code point", "\xf4\x90\x80\x80", {}},
    {"lone continuation",
     "\x80"
     "a",
     {CharKey('a')}},
    {"character cut by a letter",
     "\xc3"
     "a",
     {CharKey('a')}},
    {"character cut at the end", "\xe2\x96", {}},
    {"C1 byte other than CSI and SS3",
     "\x85"
     "b",
     {CharKey('b')}},
    // controls
    {"NUL is Ctrl+2", std::string(1, '\0'), {ExtendedKey(keys::CtrlTwo)}},
    {"Ctrl+C", "\x03", {BreakKey()}},
    {"DEL is Backspace", "\x7f", {CharKey(keys::Backspace)}},
    {"Ctrl+_", "\x1f", {CharKey(31)}},
    // what is dropped whole, with the byte after it read afresh
    {"intermediate before a number",
     "\x1b[-1A"
     "x",
     {CharKey('x')}},
    {"intermediate space",
     "\x1b[ A"
     "x",
     {CharKey('x')}},
    {"C1 CSI with intermediate space",
     "\x9b A"
     "x",
     {CharKey('x')}},
    {"sub-parameters and intermediate",
     "\x1b[04::3*D"
     "x",
     {CharKey('x')}},
    {"sub-parameter", "\x1b[1:5A", {}},
    {"private marker", "\x1b[?1A", {}},
    {"SGR mouse report",
     "\x1b[<0;12;7M"
     "y",
     {CharKey('y')}},
    // mouse reporting is never asked for: Esc [ M takes nothing after it
    {"X10 mouse report unasked",
     "\x1b[M !!"
     "z",
     {CharKey(' '), CharKey('!'), CharKey('!'), CharKey('z')}},
    {"Esc [ M before a key", "\x1b[M\x1b[A", {Up}},
    {"bracketed paste marks", "\x1b[200~hi\x1b[201~", {CharKey('h'), CharKey('i')}},
    {"focus report", "\x1b[I\x1b[O", {}},
    {"Up with a count", "\x1b[3A", {Up}},
    {"four numbers", "\x1b[1;1;1;1A", {}},
    {"unknown final",
     "\x1b[5y"
     "x",
     {CharKey('x')}},
    {"unknown SS3",
     "\x1bOz"
     "x",
     {CharKey('x')}},
    {"number past any key",
     "\x1b[99999999999999999999~"
     "x",
     {CharKey('x')}},
    {"longer than any key", "\x1b[" + std::string(100, '1') + "~x", {CharKey('x')}},
    {"cut by Enter", "\x1b[1;5\r", {CharKey(keys::Enter)}},
    {"cut by Esc", "\x1b[1\x1b[B", {Down}},
    {"cut at the end", "\x1b[1;5", {}},
    {"C1 CSI alone", "\x9b", {}},
    // the terminal's replies and strings: dropped to their end, the key after them intact
    {"OSC 11 colour reply ended by ST", "\x1b]11;rgb:0000/0000/0000\x1b\\x", {CharKey('x')}},
    {"OSC reply ended by BEL", "\x1b]10;rgb:ffff/ffff/ffff\ax", {CharKey('x')}},
    {"OSC in 8-bit form",
     "\x9d"
     "11;rgb:0/0/0\x9c"
     "x",
     {CharKey('x')}},
    {"DECRQSS reply", "\x1bP1$r0;1m\x1b\\x", {CharKey('x')}},
    {"DCS in 8-bit form",
     "\x90"
     "1$r0m\x9c"
     "x",
     {CharKey('x')}},
    {"APC, PM and SOS strings", "\x1b_Gi=1;OK\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\x", {CharKey('x')}},
    {"APC, PM and SOS in 8-bit form",
     "\x9f"
     "a\x9c\x9e"
     "b\x9c\x98"
     "c\x9c"
     "x",
     {CharKey('x')}},
    {"string cancelled by CAN", "\x1b]0;title\x18x", {CharKey('x')}},
    {"string cancelled by SUB", "\x1bPdata\x1ax", {CharKey('x')}},
    {"string with UTF-8 and C1 bytes", "\x1b]2;\xe2\x96\x91\x9c\x1b\\x", {CharKey('x')}},
    {"string cut by a sequence", "\x1b]0;t\x1b[A", {Up}},
    {"string cut at the end", "\x1b]11;rgb:00", {}},
    {"Esc ] alone is Alt+bracket", "\x1b]", {Esc, CharKey(']')}},
    {"Esc P alone is Alt+Shift+P", "\x1bP", {Esc, CharKey('P')}},
    {"mode report", "\x1b[2026;2$yx", {CharKey('x')}},
    {"private mode report", "\x1b[?2026;2$yx", {CharKey('x')}},
    {"mode report of one number", "\x1b[12$yx", {CharKey('x')}},
    {"rxvt Shift+key before another key", "\x1b[5$\x1b[B", {ExtendedKey(keys::PgUp), Down}},
    {"unasked cursor report", "\x1b[12;40Rx", {CharKey('x')}},
    {"status report", "\x1b[0nx", {CharKey('x')}},
    {"device attributes", "\x1b[?62;22cx", {CharKey('x')}},
    {"window size report", "\x1b[8;25;80tx", {CharKey('x')}},
    {"Linux function cut", "\x1b[[", {}},
};

class DecodesKeys : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodesKeys, AsPcCodes) {
  EXPECT_EQ(test_support::KeysDecoded(GetParam().Bytes), GetParam().Keys);
}

INSTANTIATE_TEST_SUITE_P(Forms, DecodesKeys, ::testing::ValuesIn(DecodeCases),
                         test_support::RowName());

TEST(KeyDecoder, HoldsOnlyWhileASequenceIsOpen) {
  host::KeyDecoder decoder;
  EXPECT_FALSE(decoder.Holding());
  for (const char c : std::string("\x1b[1;5")) {
    EXPECT_EQ(decoder.Decode(static_cast<uint8_t>(c)).Count, 0);
    EXPECT_TRUE(decoder.Holding());
  }
  const host::DecodedKeys decoded = decoder.Decode('C');
  ASSERT_EQ(decoded.Count, 1);
  EXPECT_EQ(decoded.Keys[0], Right);
  EXPECT_FALSE(decoder.Holding());
}

// Two decoders in one process: what one holds, the other never sees.
TEST(KeyDecoder, TwoDecodersHoldTheirOwnSequences) {
  host::KeyDecoder first;
  host::KeyDecoder second;
  for (const char c : std::string("\x1b[1;5")) first.Decode(static_cast<uint8_t>(c));
  const host::DecodedKeys key = second.Decode('q');
  ASSERT_EQ(key.Count, 1);
  EXPECT_EQ(key.Keys[0], CharKey('q'));
  EXPECT_FALSE(second.Holding());
  EXPECT_TRUE(first.Holding());
  second.Decode(0x1b);
  EXPECT_EQ(second.ResolveHeld().Keys[0], Esc);  // the quiet resolves the second's Esc only
  const host::DecodedKeys right = first.Decode('C');
  ASSERT_EQ(right.Count, 1);
  EXPECT_EQ(right.Keys[0], Right);
}

// The replies to the host's queries, in their 7-bit and 8-bit forms, numbers bounded.
struct ReplyCase {
  const char* Name;
  std::string Bytes;
  host::TerminalReply::Kind What;
  int Row = 0;
  int Column = 0;
};

const std::vector<ReplyCase> ReplyCases = {
    {"status ok", "\x1b[0n", host::TerminalReply::Kind::Status},
    {"status in trouble", "\x1b[3n", host::TerminalReply::Kind::Status},
    {"status 8-bit",
     "\x9b"
     "0n",
     host::TerminalReply::Kind::Status},
    {"cursor position", "\x1b[12;40R", host::TerminalReply::Kind::CursorPosition, 12, 40},
    {"cursor position 8-bit",
     "\x9b"
     "2;3R",
     host::TerminalReply::Kind::CursorPosition, 2, 3},
    {"cursor column past int", "\x1b[1;2147483648R", host::TerminalReply::Kind::CursorPosition, 1,
     0x110000},
    {"cursor row of many digits", "\x1b[" + std::string(40, '9') + ";1R",
     host::TerminalReply::Kind::None},
    {"empty numbers", "\x1b[;R", host::TerminalReply::Kind::CursorPosition, 0, 0},
    {"other status numbers", "\x1b[5n", host::TerminalReply::Kind::None},
    {"private cursor report", "\x1b[?2;3R", host::TerminalReply::Kind::None},
};

void PrintTo(const ReplyCase& c, std::ostream* os) {
  *os << c.Name;
}

class DecodesReplies : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(DecodesReplies, AsRepliesNotKeys) {
  const ReplyCase& c = GetParam();
  host::KeyDecoder decoder;
  host::TerminalReply reply;
  int keys = 0;
  for (const char byte : c.Bytes) {
    const host::DecodedKeys decoded = decoder.Decode(static_cast<uint8_t>(byte));
    keys += decoded.Count;
    if (decoded.Reply.What != host::TerminalReply::Kind::None) reply = decoded.Reply;
  }
  EXPECT_EQ(keys, 0);
  EXPECT_EQ(reply.What, c.What);
  EXPECT_EQ(reply.Row, c.Row);
  EXPECT_EQ(reply.Column, c.Column);
}

INSTANTIATE_TEST_SUITE_P(Forms, DecodesReplies, ::testing::ValuesIn(ReplyCases),
                         test_support::RowName());

TEST(KeyDecoder, TakesAnUnaskedCursorReportAsTheKeyItCanBe) {
  using Kind = host::TerminalReply::Kind;
  EXPECT_EQ(host::KeyOfCursorReport({Kind::CursorPosition, 1, 3}), ExtendedKey(keys::F3));
  EXPECT_EQ(host::KeyOfCursorReport({Kind::CursorPosition, 1, 16}), ExtendedKey(keys::F3));
  EXPECT_EQ(host::KeyOfCursorReport({Kind::CursorPosition, 1, 17}), std::nullopt);
  EXPECT_EQ(host::KeyOfCursorReport({Kind::CursorPosition, 12, 5}), std::nullopt);
  EXPECT_EQ(host::KeyOfCursorReport({Kind::Status}), std::nullopt);
}

// Escape-like noise: introducers, numbers, separators, intermediates, finals and any byte.
std::string RandomSequence(std::mt19937& random) {
  static const std::array<std::string, 7> Introducers = {"\x1b[", "\x1bO",  "\x9b",     "\x8f",
                                                         "\x1b",  "\x1b[[", "\x1b\x1b["};
  std::string bytes = Introducers[random() % Introducers.size()];
  // 0 to 8 further bytes; 0 leaves the introducer alone, as a sequence cut at once.
  const int length = int(random() % 9);
  for (int i = 0; i < length; ++i) {
    // Values 4 and 5 both reach the default, so on average a third of the bytes are entirely
    // arbitrary.
    switch (random() % 6) {
      case 0:
        bytes += char('0' + random() % 10);
        break;
      case 1:
        bytes += ";:"[random() % 2];
        break;
      case 2:
        // 0x20 to 0x3F, which takes in the digits and separators again.
        bytes += char(0x20 + random() % 0x20);  // intermediates and parameter bytes
        break;
      case 3:
        // 0x40 to 0x7E: the modulus of 0x3F stops one short of DEL, which is no final byte.
        bytes += char(0x40 + random() % 0x3F);  // finals
        break;
      default:
        bytes += char(random() % 256);
        break;
    }
  }
  return bytes;
}

TEST(KeyDecoder, AnyNoiseGivesOnlyPcKeysAndLeavesTheNextKeyIntact) {
  std::mt19937 random(1793);
  for (int i = 0; i < 50'000; ++i) {
    const std::string noise = RandomSequence(random);
    host::KeyDecoder decoder;
    for (const char c : noise) {
      const host::DecodedKeys decoded = decoder.Decode(static_cast<uint8_t>(c));
      ASSERT_LE(decoded.Count, 2);
      for (int k = 0; k < decoded.Count; ++k)
        ASSERT_TRUE(test_support::IsPcKey(decoded.Keys[size_t(k)]))
            << ::testing::PrintToString(decoded.Keys[size_t(k)]);
    }
    decoder.ResolveHeld();
    const host::DecodedKeys after = decoder.Decode('q');
    ASSERT_EQ(after.Count, 1);
    ASSERT_EQ(after.Keys[0], CharKey('q'));
  }
}

}  // namespace
}  // namespace terminal_test
