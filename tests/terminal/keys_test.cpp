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
#include "pc/keys.h"
#include "screen/console.h"
#include "support/keys.h"
#include "support/rows.h"
#include "terminal_peer.h"

namespace terminal_test {
namespace {

using host::BreakKey;
using host::CharKey;
using host::ExtendedKey;
using host::Key;
namespace keys = screen::keys;
using test_support::PrintTo;

struct KeyCase {
  const char* Name;
  std::string Bytes;
  std::vector<Key> Keys;
};

const std::vector<KeyCase> KeyCases = {
    {"letter", "a", {CharKey('a')}},
    {"capital", "Q", {CharKey('Q')}},
    {"digit", "7", {CharKey('7')}},
    {"punctuation", "?", {CharKey('?')}},
    {"space", " ", {CharKey(' ')}},
    {"CP437 letter", "\xC3\xA9", {CharKey(130)}},  // é
    {"CP437 block", "\xE2\x96\x93", {CharKey(178)}},
    {"no CP437 character", "\xE2\x82\xAC", {}},  // €
    {"Enter", "\r", {CharKey(keys::Enter)}},
    {"Esc alone", "\x1b", {CharKey(keys::Esc)}},
    {"Backspace (DEL)", "\x7f", {CharKey(keys::Backspace)}},
    {"Backspace (BS)", "\x08", {CharKey(keys::Backspace)}},
    {"Tab", "\t", {CharKey(keys::Tab)}},
    {"Shift+Tab", "\x1b[Z", {ExtendedKey(keys::ShiftTab)}},
    {"Ctrl+A", "\x01", {CharKey(keys::CtrlOf('a'))}},
    {"Ctrl+J", "\n", {CharKey(keys::CtrlOf('j'))}},
    {"Ctrl+Z", "\x1a", {CharKey(keys::CtrlOf('z'))}},
    {"Ctrl+\\", "\x1c", {CharKey(keys::CtrlOf('\\'))}},
    {"Ctrl+C", "\x03", {BreakKey()}},
    {"Ctrl+Space", std::string(1, '\0'), {ExtendedKey(keys::CtrlTwo)}},
    {"Up", "\x1b[A", {ExtendedKey(keys::Up)}},
    {"Up (application mode)", "\x1bOA", {ExtendedKey(keys::Up)}},
    {"Down", "\x1b[B", {ExtendedKey(keys::Down)}},
    {"Left", "\x1b[D", {ExtendedKey(keys::Left)}},
    {"Right", "\x1b[C", {ExtendedKey(keys::Right)}},
    {"Ctrl+Right", "\x1b[1;5C", {ExtendedKey(keys::Right)}},
    {"PgUp", "\x1b[5~", {ExtendedKey(keys::PgUp)}},
    {"PgDn", "\x1b[6~", {ExtendedKey(keys::PgDn)}},
    {"Home", "\x1b[H", {ExtendedKey(keys::Home)}},
    {"Home (vt)", "\x1b[1~", {ExtendedKey(keys::Home)}},
    {"End", "\x1b[F", {ExtendedKey(keys::End)}},
    {"End (vt)", "\x1b[4~", {ExtendedKey(keys::End)}},
    {"Ins", "\x1b[2~", {ExtendedKey(keys::Insert)}},
    {"Del", "\x1b[3~", {ExtendedKey(keys::Delete)}},
    {"F1", "\x1bOP", {ExtendedKey(keys::F1)}},
    {"F2", "\x1bOQ", {ExtendedKey(keys::F2)}},
    {"F3", "\x1bOR", {ExtendedKey(keys::F3)}},
    {"F4", "\x1bOS", {ExtendedKey(keys::F4)}},
    {"F5", "\x1b[15~", {ExtendedKey(keys::F5)}},
    {"F6", "\x1b[17~", {ExtendedKey(keys::F6)}},
    {"F7", "\x1b[18~", {ExtendedKey(keys::F7)}},
    {"F8", "\x1b[19~", {ExtendedKey(keys::F8)}},
    {"F9", "\x1b[20~", {ExtendedKey(keys::F9)}},
    {"F10", "\x1b[21~", {ExtendedKey(keys::F10)}},
    {"F11", "\x1b[23~", {ExtendedKey(keys::F11)}},
    {"F12", "\x1b[24~", {ExtendedKey(keys::F12)}},
    {"keypad Enter", "\x1bOM", {CharKey(keys::Enter)}},
    {"Alt+x: Esc then x", "\x1bx", {CharKey(keys::Esc), CharKey('x')}},
    {"Esc then Enter at once", "\x1b\r", {CharKey(keys::Esc), CharKey(keys::Enter)}},
    {"Esc twice at once", "\x1b\x1b", {CharKey(keys::Esc), CharKey(keys::Esc)}},
    {"Alt+Up", "\x1b[1;3A", {ExtendedKey(keys::Up)}},
    {"keys typed ahead", "ab\r", {CharKey('a'), CharKey('b'), CharKey(keys::Enter)}},
    {"arrows typed ahead", "\x1b[A\x1b[B", {ExtendedKey(keys::Up), ExtendedKey(keys::Down)}},
    {"mouse report never asked for", "\x1b[M !!", {CharKey(' '), CharKey('!'), CharKey('!')}},
};

class TerminalKeys : public ::testing::TestWithParam<KeyCase> {
 protected:
  // Runs once, before the suite's first PipeTerminal, so its hosts start under the same terminal
  // type whatever the environment holds. The value stays set for tests that run afterwards.
  static void SetUpTestSuite() { setenv("TERM", "xterm-256color", 1); }
};

TEST_P(TerminalKeys, ReadsAsPcCodes) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  terminal.Type(GetParam().Bytes);
  // Polling goes on until 100 ms pass without a key. That is twice the decoder's wait, so a held
  // Esc comes out before the loop gives up, and a surplus key is caught too.
  std::vector<Key> keys;
  Key key;
  // A lone Esc and a split sequence resolve after the decoder's wait (50 ms).
  while (terminal.Host->PollKey(key, 100)) keys.push_back(key);
  EXPECT_EQ(keys, GetParam().Keys);
}

INSTANTIATE_TEST_SUITE_P(Keys, TerminalKeys, ::testing::ValuesIn(KeyCases),
                         test_support::RowName());

TEST(TerminalKeyWait, OneKeyAtATimeTheRestQueued) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  // Both letters are sent together, so the first poll can take in the two of them though it hands
  // back one.
  terminal.Type("xy");
  Key key;
  ASSERT_TRUE(terminal.Host->PollKey(key, 100));
  EXPECT_EQ(key, CharKey('x'));
  // Queued: no wait needed.
  ASSERT_TRUE(terminal.Host->PollKey(key, 0));
  EXPECT_EQ(key, CharKey('y'));
  EXPECT_FALSE(terminal.Host->PollKey(key, 0));
}

// An Esc typed just before an arrow or PgUp/PgDn, in a read of its own, is the Esc key and
// then that key, not Alt with it.
TEST(TerminalKeyWait, EscJustBeforeAnEscapeSequenceKeyIsKept) {
  // Each pair deduces as const char* and Key, since deduction turns the literals into pointers;
  // their different lengths would otherwise give the list mixed types.
  for (const auto& [sequence, then] :
       {std::pair{"\x1b[A", ExtendedKey(keys::Up)}, std::pair{"\x1b[5~", ExtendedKey(keys::PgUp)},
        std::pair{"\x1b[6~", ExtendedKey(keys::PgDn)}}) {
    // Skips the Esc, so a failure prints "[A" without a control character.
    SCOPED_TRACE(sequence + 1);
    PipeTerminal terminal;
    ASSERT_TRUE(terminal.Host);
    Key key;
    terminal.Type("\x1b");
    // This poll lets the host read the Esc by itself. It must end before the 50 ms wait does:
    // after 20 ms the Esc is still held, so no key is due, and the sequence then arrives behind
    // it.
    EXPECT_FALSE(terminal.Host->PollKey(key, 20));
    terminal.Type(sequence);
    std::vector<Key> taken;
    while (terminal.Host->PollKey(key, 100)) taken.push_back(key);
    EXPECT_EQ(taken, (std::vector<Key>{CharKey(keys::Esc), then}));
  }
}

TEST(TerminalKeyWait, SequenceSplitAcrossReadsIsOneKey) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  Key key;
  terminal.Type("\x1b[");
  // A poll with no wait picks up the first half and gives no key. The second half must follow
  // within the decoder's wait, or the first would resolve as Alt+[, that is Esc and '['.
  EXPECT_FALSE(terminal.Host->PollKey(key, 0));
  terminal.Type("6~");
  ASSERT_TRUE(terminal.Host->PollKey(key, 100));
  EXPECT_EQ(key, ExtendedKey(keys::PgDn));
  EXPECT_FALSE(terminal.Host->PollKey(key, 100));
}

TEST(TerminalKeyWait, WaitsWithoutSpinning) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  timespec cpuBefore{}, cpuAfter{};
  // Processor time of the whole process hardly grows while its threads sleep; a loop that kept
  // asking for keys would use close to the 300 ms it waits.
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuBefore);
  const uint64_t startUs = terminal.Host->NowUs();
  Key key;
  EXPECT_FALSE(terminal.Host->PollKey(key, 300));
  const uint64_t waitedUs = terminal.Host->NowUs() - startUs;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuAfter);
  // In microseconds: 0 s and 2,000,000 ns make 2,000. The nanosecond difference is negative when a
  // second has turned over, and the sum still comes out right.
  const double cpuUs =
      (cpuAfter.tv_sec - cpuBefore.tv_sec) * 1e6 + (cpuAfter.tv_nsec - cpuBefore.tv_nsec) / 1e3;
  EXPECT_GE(waitedUs, 300'000u);
  // A tenth of the wait: room for some overhead, but far too little for spinning.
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
  // Joined before the checks, as the thread uses terminal, and a std::thread destroyed while still
  // joinable ends the process.
  typist.join();
  EXPECT_TRUE(got);
  EXPECT_EQ(key, CharKey('k'));
  // Far above the 50 ms delay to allow for a slow machine, yet well under the 5 s timeout, so a
  // wait that ran its full course fails.
  EXPECT_LT(terminal.Host->NowUs() - startUs, 2'000'000u);
}

// Ctrl+C typed after other keys: the host discards them, as the break does, and hands on the
// break ahead of what comes after it...
TEST(TerminalKeyWait, CtrlCDiscardsTheKeysTypedBeforeItAndGoesAheadOfTheRest) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  // 'a' and the Down arrow lie before the 0x03 and go; 'z' comes after it and stays, behind the
  // break.
  terminal.Type("a\x1b[B\x03z");
  std::vector<Key> keys;
  Key key;
  while (terminal.Host->PollKey(key, 100)) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<Key>{BreakKey(), CharKey('z')}));
}

// ...and the console acts on it at once: the next read ends the program with 255 and "^C"
// instead of giving the first of the keys.
TEST(TerminalKeyWait, CtrlCEndsTheProgramBeforeTheKeysTypedBeforeIt) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  screen::StartConsole(*terminal.Host);
  terminal.Type("a\x1b[B\x03");
  // Gives the bytes time to arrive, so that the break is already waiting behind the earlier keys
  // when the read begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  try {
    // ReadKey is expected to throw ProgramEnd; returning at all is the failure, whatever key it
    // gives.
    const uint8_t read = screen::ReadKey();
    ADD_FAILURE() << "read " << int(read) << " instead of ending";
  } catch (const screen::ProgramEnd& end) {
    EXPECT_EQ(end.ExitCode, 255);
    EXPECT_EQ(end.ReportLine, "^C");
  }
  Key key;
  // A break may still come out here, but no key typed before it.
  while (terminal.Host->PollKey(key, 100))
    EXPECT_TRUE(key.Break) << "a typed key outlived the break";
}

// The keyboard going away (end of input, a hung-up terminal) ends the program like a closed
// window: one break, then nothing.
TEST(TerminalKeyWait, EndOfInputIsOneBreak) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  terminal.Type("z");
  // Unlike Ctrl+C, the end of input discards nothing: 'z' comes out first and the break after it.
  terminal.CloseInput();
  Key key;
  ASSERT_TRUE(terminal.Host->PollKey(key, 100));
  EXPECT_EQ(key, CharKey('z'));
  ASSERT_TRUE(terminal.Host->PollKey(key, 100));
  EXPECT_EQ(key, BreakKey());
  // The input stays at its end from now on, so the break must not be raised again by each further
  // poll.
  EXPECT_FALSE(terminal.Host->PollKey(key, 50));
}

TEST(TerminalKeyWait, TerminationSignalsRaiseTheBreak) {
  for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(number);
    PipeTerminal terminal;
    ASSERT_TRUE(terminal.Host);
    // raise returns only after the handler has run in this thread, so the signal has been dealt
    // with before the poll. The handler must be in place by now: the default action of these three
    // signals would end the test program.
    raise(number);
    Key key;
    ASSERT_TRUE(terminal.Host->PollKey(key, 100));
    EXPECT_EQ(key, BreakKey());
    EXPECT_FALSE(terminal.Host->PollKey(key, 0));
  }
}

TEST(TerminalKeyWait, SignalWakesAWait) {
  PipeTerminal terminal;
  ASSERT_TRUE(terminal.Host);
  // The signal has to reach the thread that is waiting. Sent to the process as a whole, it could
  // be delivered to the other thread and leave the blocked call undisturbed.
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
  EXPECT_EQ(key, BreakKey());
  EXPECT_LT(terminal.Host->NowUs() - startUs, 2'000'000u);
}

}  // namespace
}  // namespace terminal_test
