/*
 * Keeps one frame number for both scrollers, so their steps add up.
 */
#include "intro/frame_counter.h"

namespace intro {
namespace {

int32_t Counter = 0;

}  // namespace

int32_t FrameCounter() {
  return Counter;
}
void SetFrameCounter(int32_t value) {
  Counter = value;
}
void AdvanceFrameCounter() {
  ++Counter;
}

}  // namespace intro
