// The terminal host's keys in the core's queue: bounded like a keyboard buffer, with the break
// ahead of it, and a held Esc resolved after its wait.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/core/key_queue.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_keys.h"
#include "pc/keys.h"
#include "support/keys.h"

namespace terminal_test {
namespace {

using host::BreakKey;
using host::CharKey;
using host::ExtendedKey;
using host::Key;
namespace terminal = host::terminal;

// Has to match the capacity of the queue under test; the tests count on exactly this many keys
// fitting.
constexpr size_t QueueCapacity = 4096;

std::vector<Key> Drain(host::KeyQueue& queue) {
  std::vector<Key> keys;
  Key key;
  while (queue.Take(key)) keys.push_back(key);
  return keys;
}

// The terminal's keys into a queue as the host puts them into its core's.
class KeyQueue : public ::testing::Test {
 protected:
  void Arrive(const std::string& bytes, uint64_t atUs) { Keys.Decode(bytes, atUs); }
  std::vector<Key> TakeAll() { return Drain(Queue); }

  host::KeyQueue Queue;
  terminal::TerminalKeys Keys{[this](const Key& key) { Queue.Push(key); }};
};

TEST_F(KeyQueue, KeepsTheFirstKeysOfAPasteAndRingsForTheRest) {
  std::string paste;
  for (size_t i = 0; i < QueueCapacity + 500; ++i) paste += char('a' + i % 26);
  Arrive(paste, 1'000'000);
  EXPECT_TRUE(Queue.OverflowBellDue(1'000'000));
  EXPECT_FALSE(Queue.OverflowBellDue(1'000'000)) << "one bell for one overflow";
  const std::vector<Key> keys = TakeAll();
  ASSERT_EQ(keys.size(), QueueCapacity);
  EXPECT_EQ(keys.front(), CharKey('a'));
  EXPECT_EQ(keys.back(), CharKey(uint8_t('a' + (QueueCapacity - 1) % 26)));
}

TEST_F(KeyQueue, AnOverflowRingsAtMostFourTimesASecond) {
  const std::string full(QueueCapacity, 'x');
  Arrive(full, 0);
  EXPECT_FALSE(Queue.OverflowBellDue(0)) << "a full queue is no overflow yet";
  Arrive("y", 10);
  EXPECT_TRUE(Queue.OverflowBellDue(10));
  Arrive("y", 100'000);
  EXPECT_FALSE(Queue.OverflowBellDue(100'000));
  EXPECT_TRUE(Queue.OverflowBellDue(260'010)) << "the drop meanwhile rings later";
  EXPECT_FALSE(Queue.OverflowBellDue(900'000)) << "nothing dropped since";
}

TEST_F(KeyQueue, BreakDiscardsWhatCameBeforeItAndGoesAheadOfWhatCameAfter) {
  Arrive(
      "abc\x03"
      "de",
      0);
  EXPECT_TRUE(Queue.BreakQueued());
  EXPECT_EQ(TakeAll(), (std::vector<Key>{BreakKey(), CharKey('d'), CharKey('e')}));
  EXPECT_FALSE(Queue.BreakQueued());
}

TEST_F(KeyQueue, BreakAfterAnOverflowingPasteComesFirst) {
  Arrive(std::string(3 * QueueCapacity, 'p') + "\x03", 0);
  Key key;
  ASSERT_TRUE(Queue.Take(key));
  EXPECT_EQ(key, BreakKey());
  EXPECT_FALSE(Queue.Take(key));
}

TEST_F(KeyQueue, HeldEscResolvesAfterTheWaitFromTheLastBytes) {
  Arrive("\x1b", 1000);
  EXPECT_EQ(Keys.DeadlineUs(), 1000 + host::EscapeWaitUs);
  EXPECT_TRUE(TakeAll().empty());
  Arrive("[", 30'000);  // the sequence goes on: the wait starts again
  EXPECT_EQ(Keys.DeadlineUs(), 30'000 + host::EscapeWaitUs);
  Arrive("B", 40'000);
  EXPECT_EQ(Keys.DeadlineUs(), 0u);
  EXPECT_EQ(TakeAll(), std::vector<Key>{ExtendedKey(screen::keys::Down)});
  Arrive("\x1b", 50'000);
  Keys.ResolveHeld();
  EXPECT_EQ(Keys.DeadlineUs(), 0u);
  EXPECT_EQ(TakeAll(), std::vector<Key>{CharKey(screen::keys::Esc)});
}

// Two terminals' keys in one process: each its own held sequence, Esc wait, probe and answers.
TEST_F(KeyQueue, TwoTerminalsShareNothing) {
  host::KeyQueue otherQueue;
  terminal::TerminalKeys other{[&otherQueue](const Key& key) { otherQueue.Push(key); }};
  terminal::GlyphProbeAnswer probe(1);
  other.ExpectCursorReports(&probe);
  Arrive("\x1b[1", 1000);            // half of xterm's Shift+F3
  other.Decode("q\x1b[1;1R", 2000);  // a key and the probe's first report
  EXPECT_EQ(Keys.DeadlineUs(), 1000 + host::EscapeWaitUs);
  EXPECT_EQ(other.DeadlineUs(), 0u);
  Arrive(";2R", 3000);  // a report's form, but no probe waits here: the key
  EXPECT_EQ(TakeAll(), std::vector<Key>{ExtendedKey(screen::keys::F3)});
  EXPECT_EQ(Drain(otherQueue), std::vector<Key>{CharKey('q')});
  EXPECT_EQ(probe.Columns(), 0);
  other.Decode("\x1b[1;2R\x1b[0n", 4000);
  EXPECT_EQ(probe.Columns(), 1);
  EXPECT_TRUE(Drain(otherQueue).empty());
  EXPECT_EQ(Keys.TakeStatusAnswers(), 0);
  EXPECT_EQ(other.TakeStatusAnswers(), 1);
}

}  // namespace
}  // namespace terminal_test
