#pragma once
// Whole-screen fades to black and back, stepping every palette component by one.

#include <cstdint>

namespace screen {

// Saves the display's palette as the full-brightness target of every later fade-in.
void CapturePalette();
void FadeOut(uint16_t stepDelayMs);
// Stops early, at full brightness, when a key is waiting; the key stays waiting.
void FadeIn(uint16_t stepDelayMs);

// Back to the state before CapturePalette, for a fresh program run.
void ZeroFaderState();

}  // namespace screen
