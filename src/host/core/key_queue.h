#pragma once
// The keys typed ahead, as the PC's keyboard buffer keeps them: in the order typed, in a
// queue of bounded size. Beyond it keys are dropped with the bell, rung once in a while
// rather than once a key. A break discards the keys typed before it and goes ahead of the rest.

#include <array>
#include <cstddef>
#include <cstdint>

#include "host/host.h"

namespace host {

class KeyQueue {
 public:
  // A few seconds of the fastest typing and a screenful of arrows; a pasted novel costs no
  // more.
  static constexpr size_t Capacity = 4096;
  // A paste that overflows the queue rings once in this while.
  static constexpr uint64_t OverflowBellGapUs = 250'000;

  void Push(const Key& key);
  // A break first, else the oldest key; false when there is none.
  bool Take(Key& key);
  bool BreakQueued() const { return Breaks_ > 0; }
  bool Empty() const { return Breaks_ == 0 && Count_ == 0; }
  // True once keys were dropped for want of room and the bell has not rung for them lately.
  bool OverflowBellDue(uint64_t nowUs);
  void Clear() { *this = KeyQueue{}; }

 private:
  std::array<Key, Capacity> Keys_{};
  size_t Head_ = 0;
  size_t Count_ = 0;
  int Breaks_ = 0;  // breaks queued and not yet taken
  bool Dropped_ = false;
  uint64_t NextBellUs_ = 0;
};

}  // namespace host
