// The terminal host's key queue: bounded like a keyboard buffer, with the break ahead of it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

constexpr size_t QueueCapacity = 4096;

void Arrive(const std::string& bytes, uint64_t atUs) {
  terminal::DecodeBytes(bytes, atUs);
}

std::vector<Key> TakeAll() {
  std::vector<Key> keys;
  Key key;
  while (terminal::TakeQueuedKey(key)) keys.push_back(key);
  return keys;
}

class KeyQueue : public ::testing::Test {
 protected:
  void SetUp() override { terminal::ResetKeys(); }
  void TearDown() override { terminal::ResetKeys(); }
};

TEST_F(KeyQueue, KeepsTheFirstKeysOfAPasteAndRingsForTheRest) {
  std::string paste;
  for (size_t i = 0; i < QueueCapacity + 500; ++i) paste += char('a' + i % 26);
  Arrive(paste, 1'000'000);
  EXPECT_TRUE(terminal::OverflowBellDue(1'000'000));
  EXPECT_FALSE(terminal::OverflowBellDue(1'000'000)) << "one bell for one overflow";
  const std::vector<Key> keys = TakeAll();
  ASSERT_EQ(keys.size(), QueueCapacity);
  EXPECT_EQ(keys.front(), CharKey('a'));
  EXPECT_EQ(keys.back(), CharKey(uint8_t('a' + (QueueCapacity - 1) % 26)));
}

TEST_F(KeyQueue, AnOverflowRingsAtMostFourTimesASecond) {
  const std::string full(QueueCapacity, 'x');
  Arrive(full, 0);
  EXPECT_FALSE(terminal::OverflowBellDue(0)) << "a full queue is no overflow yet";
  Arrive("y", 10);
  EXPECT_TRUE(terminal::OverflowBellDue(10));
  Arrive("y", 100'000);
  EXPECT_FALSE(terminal::OverflowBellDue(100'000));
  EXPECT_TRUE(terminal::OverflowBellDue(260'010)) << "the drop meanwhile rings later";
  EXPECT_FALSE(terminal::OverflowBellDue(900'000)) << "nothing dropped since";
}

TEST_F(KeyQueue, BreakDiscardsWhatCameBeforeItAndGoesAheadOfWhatCameAfter) {
  Arrive(
      "abc\x03"
      "de",
      0);
  EXPECT_TRUE(terminal::BreakQueued());
  EXPECT_EQ(TakeAll(), (std::vector<Key>{BreakKey(), CharKey('d'), CharKey('e')}));
  EXPECT_FALSE(terminal::BreakQueued());
}

TEST_F(KeyQueue, BreakAfterAnOverflowingPasteComesFirst) {
  Arrive(std::string(3 * QueueCapacity, 'p') + "\x03", 0);
  Key key;
  ASSERT_TRUE(terminal::TakeQueuedKey(key));
  EXPECT_EQ(key, BreakKey());
  EXPECT_FALSE(terminal::TakeQueuedKey(key));
}

TEST_F(KeyQueue, HeldEscResolvesAfterTheWaitFromTheLastBytes) {
  Arrive("\x1b", 1000);
  EXPECT_EQ(terminal::KeysDeadlineUs(), 1000 + host::EscapeWaitUs);
  EXPECT_TRUE(TakeAll().empty());
  Arrive("[", 30'000);  // the sequence goes on: the wait starts again
  EXPECT_EQ(terminal::KeysDeadlineUs(), 30'000 + host::EscapeWaitUs);
  Arrive("B", 40'000);
  EXPECT_EQ(terminal::KeysDeadlineUs(), 0u);
  EXPECT_EQ(TakeAll(), std::vector<Key>{ExtendedKey(screen::keys::Down)});
  Arrive("\x1b", 50'000);
  terminal::ResolveKeys();
  EXPECT_EQ(terminal::KeysDeadlineUs(), 0u);
  EXPECT_EQ(TakeAll(), std::vector<Key>{CharKey(screen::keys::Esc)});
}

}  // namespace
}  // namespace terminal_test
