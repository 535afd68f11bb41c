// Bytes a terminal sends for a key, read back as the PC keyboard's codes.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "terminal_peer.h"

namespace host {
bool operator==(const Key& a, const Key& b) {
  return a.Char == b.Char && a.Scan == b.Scan && a.Break == b.Break;
}
void PrintTo(const Key& key, std::ostream* os) {
  *os << "{Char " << int(key.Char) << ", Scan " << int(key.Scan) << (key.Break ? ", Break}" : "}");
}
}  // namespace host

namespace terminal_test {
namespace {

using host::Key;

constexpr Key Char(uint8_t code) {
  return Key{code, 0, false};
}
constexpr Key Extended(uint8_t scan) {
  return Key{0, scan, false};
}
constexpr Key Break{0, 0, true};

struct KeyCase {
  const char* Name;
  std::string Bytes;
  std::vector<Key> Keys;
};

void PrintTo(const KeyCase& c, std::ostream* os) {
  *os << c.Name;
}

const std::vector<KeyCase> KeyCases = {
    {"letter", "a", {Char('a')}},
    {"capital", "Q", {Char('Q')}},
    {"digit", "7", {Char('7')}},
    {"punctuation", "?", {Char('?')}},
    {"space", " ", {Char(' ')}},
    {"CP437 letter", "\xC3\xA9", {Char(130)}},  // é
    {"CP437 block", "\xE2\x96\x93", {Char(178)}},
    {"no CP437 character", "\xE2\x82\xAC", {}},  // €
    {"Enter", "\r", {Char(13)}},
    {"Esc alone", "\x1b", {Char(27)}},
    {"Backspace (DEL)", "\x7f", {Char(8)}},
    {"Backspace (BS)", "\x08", {Char(8)}},
    {"Tab", "\t", {Char(9)}},
    {"Shift+Tab", "\x1b[Z", {Extended(15)}},
    {"Ctrl+A", "\x01", {Char(1)}},
    {"Ctrl+J", "\n", {Char(10)}},
    {"Ctrl+Z", "\x1a", {Char(26)}},
    {"Ctrl+\\", "\x1c", {Char(28)}},
    {"Ctrl+C", "\x03", {Break}},
    {"Ctrl+Space", std::string(1, '\0'), {Extended(3)}},
    {"Up", "\x1b[A", {Extended(72)}},
    {"Up (application mode)", "\x1bOA", {Extended(72)}},
    {"Down", "\x1b[B", {Extended(80)}},
    {"Left", "\x1b[D", {Extended(75)}},
    {"Right", "\x1b[C", {Extended(77)}},
    {"Ctrl+Right", "\x1b[1;5C", {Extended(77)}},
    {"PgUp", "\x1b[5~", {Extended(73)}},
    {"PgDn", "\x1b[6~", {Extended(81)}},
    {"Home", "\x1b[H", {Extended(71)}},
    {"Home (vt)", "\x1b[1~", {Extended(71)}},
    {"End", "\x1b[F", {Extended(79)}},
    {"End (vt)", "\x1b[4~", {Extended(79)}},
    {"Ins", "\x1b[2~", {Extended(82)}},
    {"Del", "\x1b[3~", {Extended(83)}},
    {"F1", "\x1bOP", {Extended(59)}},
    {"F2", "\x1bOQ", {Extended(60)}},
    {"F3", "\x1bOR", {Extended(61)}},
    {"F4", "\x1bOS", {Extended(62)}},
    {"F5", "\x1b[15~", {Extended(63)}},
    {"F6", "\x1b[17~", {Extended(64)}},
    {"F7", "\x1b[18~", {Extended(65)}},
    {"F8", "\x1b[19~", {Extended(66)}},
    {"F9", "\x1b[20~", {Extended(67)}},
    {"F10", "\x1b[21~", {Extended(68)}},
    {"F11", "\x1b[23~", {Extended(133)}},
    {"F12", "\x1b[24~", {Extended(134)}},
    {"keypad Enter", "\x1bOM", {Char(13)}},
    {"Alt+x: Esc then x", "\x1bx", {Char(27), Char('x')}},
    {"keys typed ahead", "ab\r", {Char('a'), Char('b'), Char(13)}},
    {"arrows typed ahead", "\x1b[A\x1b[B", {Extended(72), Extended(80)}},
    {"mouse report", "\x1b[M !!", {}},
};

class TerminalKeys : public ::testing::TestWithParam<KeyCase> {
 protected:
  static void SetUpTestSuite() { setenv("TERM", "xterm-256color", 1); }
};

TEST_P(TerminalKeys, ReadsAsPcCodes) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  terminal.Type(GetParam().Bytes);
  std::vector<Key> keys;
  Key key;
  // A lone Esc and a split sequence resolve after libtermkey's wait (50 ms).
  while (terminal.Host->PollKey(key, 100)) keys.push_back(key);
  EXPECT_EQ(keys, GetParam().Keys);
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalKeys, ::testing::ValuesIn(KeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.Name))
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST(TerminalKeyWait, OneKeyAtATimeTheRestQueued) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  terminal.Type("xy");
  Key key;
  ASSERT_TRUE(terminal.Host->PollKey(key, 100));
  EXPECT_EQ(key, Char('x'));
  // Queued: no wait needed.
  ASSERT_TRUE(terminal.Host->PollKey(key, 0));
  EXPECT_EQ(key, Char('y'));
  EXPECT_FALSE(terminal.Host->PollKey(key, 0));
}

TEST(TerminalKeyWait, SequenceSplitAcrossReadsIsOneKey) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  Key key;
  terminal.Type("\x1b[");
  EXPECT_FALSE(terminal.Host->PollKey(key, 0));
  terminal.Type("6~");
  ASSERT_TRUE(terminal.Host->PollKey(key, 100));
  EXPECT_EQ(key, Extended(81));
  EXPECT_FALSE(terminal.Host->PollKey(key, 100));
}

TEST(TerminalKeyWait, WaitsWithoutSpinning) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  timespec cpuBefore{}, cpuAfter{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuBefore);
  const uint64_t startUs = terminal.Host->NowUs();
  Key key;
  EXPECT_FALSE(terminal.Host->PollKey(key, 300));
  const uint64_t waitedUs = terminal.Host->NowUs() - startUs;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuAfter);
  const double cpuUs =
      (cpuAfter.tv_sec - cpuBefore.tv_sec) * 1e6 + (cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e3;
  EXPECT_GE(waitedUs, 300'000u);
  EXPECT_LT(cpuUs, 30'000);
}

TEST(TerminalKeyWait, KeyEndsTheWaitEarly) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  Key key;
  const uint64_t startUs = terminal.Host->NowUs();
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    terminal.Type("k");
  });
  const bool got = terminal.Host->PollKey(key, 5000);
  typist.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(key, Char('k'));
  EXPECT_LT(terminal.Host->NowUs() - startUs, 2'000'000u);
}

// The keyboard going away (end of input, a hung-up terminal) ends the program like a closed
// window: one break, then nothing.
TEST(TerminalKeyWait, EndOfInputIsOneBreak) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  terminal.Type("z");
  terminal.CloseInput();
  Key key;
  ASSERT_TRUE(terminal.Host->PollKey(key, 100));
  EXPECT_EQ(key, Char('z'));
  ASSERT_TRUE(terminal.Host->PollKey(key, 100));
  EXPECT_EQ(key, Break);
  EXPECT_FALSE(terminal.Host->PollKey(key, 50));
}

TEST(TerminalKeyWait, TerminationSignalsRaiseTheBreak) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(number);
    PipeTerminal terminal;
    ASSERT_TRUE(terminal.Host);
    raise(number);
    Key key;
    ASSERT_TRUE(terminal.Host->PollKey(key, 100));
    EXPECT_EQ(key, Break);
    EXPECT_FALSE(terminal.Host->PollKey(key, 0));
  }
}

TEST(TerminalKeyWait, SignalWakesAWait) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  const pthread_t waiter = pthread_self();
  std::thread signaller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    pthread_kill(waiter, SIGTERM);
  });
  const uint64_t startUs = terminal.Host->NowUs();
  Key key;
  const bool got = terminal.Host->PollKey(key, 5000);
  signaller.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(key, Break);
  EXPECT_LT(terminal.Host->NowUs() - startUs, 2'000'000u);
}

}  // namespace
}  // namespace terminal_test
