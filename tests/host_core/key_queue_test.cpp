#include "host/core/key_queue.h"

#include <gtest/gtest.h>

#include <vector>

#include "host/headless/headless.h"
#include "support/keys.h"

namespace {

using host::KeyQueue;

std::vector<host::Key> Drain(KeyQueue& queue) {
  std::vector<host::Key> keys;
  host::Key key;
  while (queue.Take(key)) keys.push_back(key);
  return keys;
}

TEST(KeyQueue, KeepsTheOrderTyped) {
  KeyQueue queue;
  queue.Push(host::CharKey('a'));
  queue.Push(host::ExtendedKey(72));
  queue.Push(host::CharKey('b'));
  EXPECT_EQ(Drain(queue), (std::vector<host::Key>{host::CharKey('a'), host::ExtendedKey(72),
                                                  host::CharKey('b')}));
  EXPECT_TRUE(queue.Empty());
}

TEST(KeyQueue, HoldsItsCapacityAndDropsTheRest) {
  KeyQueue queue;
  for (size_t i = 0; i < KeyQueue::Capacity + 10; ++i) queue.Push(host::CharKey(uint8_t(i)));
  const std::vector<host::Key> keys = Drain(queue);
  ASSERT_EQ(keys.size(), KeyQueue::Capacity);
  EXPECT_EQ(keys.front(), host::CharKey(0));
  EXPECT_EQ(keys.back(), host::CharKey(uint8_t(KeyQueue::Capacity - 1)));
}

TEST(KeyQueue, TheOverflowBellRingsOnceInAWhile) {
  KeyQueue queue;
  EXPECT_FALSE(queue.OverflowBellDue(0));
  for (size_t i = 0; i <= KeyQueue::Capacity; ++i) queue.Push(host::CharKey('a'));
  EXPECT_TRUE(queue.OverflowBellDue(1'000));
  EXPECT_FALSE(queue.OverflowBellDue(2'000)) << "rung already";
  queue.Push(host::CharKey('a'));  // dropped again
  EXPECT_FALSE(queue.OverflowBellDue(1'000 + KeyQueue::OverflowBellGapUs - 1));
  EXPECT_TRUE(queue.OverflowBellDue(1'000 + KeyQueue::OverflowBellGapUs));
}

TEST(KeyQueue, ABreakOnAFullQueueGoesFirstAndDiscardsWhatCameBefore) {
  KeyQueue queue;
  for (size_t i = 0; i < KeyQueue::Capacity; ++i) queue.Push(host::CharKey('a'));
  queue.Push(host::BreakKey());
  EXPECT_TRUE(queue.BreakQueued());
  queue.Push(host::CharKey('z'));
  EXPECT_EQ(Drain(queue), (std::vector<host::Key>{host::BreakKey(), host::CharKey('z')}));
  EXPECT_FALSE(queue.BreakQueued());
}

}  // namespace
