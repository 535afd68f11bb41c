/*
 * Fades the screen by stepping a shared working palette towards black or back up to the captured
 * one, so CapturePalette must come first.
 */
#include "screen/palette_fader.h"

#include "screen/console.h"

namespace screen {
namespace {

struct FaderState {
  Palette SavedPalette{};
  Palette WorkingPalette{};
  // With 6-bit components the sum is at most 768 x 63 = 48384, which fits 16 bits.
  uint16_t SavedPaletteSum = 0;
};

FaderState State;

}  // namespace

void ZeroFaderState() {
  State = FaderState{};
}

void CapturePalette() {
  ReadPalette(State.SavedPalette);
  State.WorkingPalette = State.SavedPalette;
  State.SavedPaletteSum = 0;
  for (uint8_t s : State.SavedPalette) State.SavedPaletteSum += s;
}

void FadeOut(uint16_t stepDelayMs) {
  uint16_t sum;
  do {
    sum = 0;
    for (uint8_t& w : State.WorkingPalette) {
      // Dimmer components reach black sooner: 21 takes 21 steps, 63 takes 63.
      if (w > 0) --w;
      sum += w;
    }
    WritePalette(State.WorkingPalette);
    DelayMs(stepDelayMs);
  } while (sum != 0);
}

void FadeIn(uint16_t stepDelayMs) {
  for (;;) {
    uint16_t sum = 0;
    for (size_t i = 0; i < State.WorkingPalette.size(); ++i) {
      uint8_t& w = State.WorkingPalette[i];
      if (w < State.SavedPalette[i]) ++w;
      sum += w;
    }
    WritePalette(State.WorkingPalette);
    DelayMs(stepDelayMs);
    // No component passes its target, so equal sums mean all have arrived.
    if (sum == State.SavedPaletteSum || KeyWaiting()) break;
  }
  WritePalette(State.SavedPalette);
}

}  // namespace screen
