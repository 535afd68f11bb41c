#pragma once
// The first screen: where the music goes and the software mixing rate.

#include <cstdint>

namespace music {

// Runs the menu until Enter and stores the chosen device number in device. Leaves the menu on
// the screen, TextAttr at 0x70 and the cursor at column 1 of the row below the chosen item.
void RunDeviceMenu(uint16_t& device);

// Samples per second, 5000..44000; 10000 whenever the menu starts.
uint16_t MixRate();
// 1 when the module's plain volume slides are to be ignored.
uint16_t SkipVolumeSlides();

// Back to zero for a fresh program run.
void ZeroDeviceMenuState();

}  // namespace music
