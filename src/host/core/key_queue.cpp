#include "host/core/key_queue.h"

namespace host {

void KeyQueue::Push(const Key& key) {
  if (key.Break) {
    // The program ends at the break: what was typed before it would never be read.
    Count_ = 0;
    ++Breaks_;
  } else if (Count_ == Capacity) {
    Dropped_ = true;
  } else {
    Keys_[(Head_ + Count_) % Capacity] = key;
    ++Count_;
  }
}

bool KeyQueue::Take(Key& key) {
  if (Breaks_ > 0) {
    --Breaks_;
    key = Key{0, 0, true};
    return true;
  }
  if (Count_ == 0) return false;
  key = Keys_[Head_];
  Head_ = (Head_ + 1) % Capacity;
  --Count_;
  return true;
}

bool KeyQueue::OverflowBellDue(uint64_t nowUs) {
  if (!Dropped_ || nowUs < NextBellUs_) return false;
  Dropped_ = false;
  NextBellUs_ = nowUs + OverflowBellGapUs;
  return true;
}

}  // namespace host
