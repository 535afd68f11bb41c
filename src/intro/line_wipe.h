#pragma once
// The transition between the intro's phases: a line grows from both edges on the row above
// the font band and is copied to the row below it.

#include <cstdint>

namespace intro {

void RunLineWipe(int16_t topRow);

}  // namespace intro
