// Any bytes as an image, decoded at any cell of a screen-sized buffer with guard bytes on
// both sides: the decoder must stay inside its destination and its image.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "pc/text_mode.h"
#include "screen/uncrunch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  constexpr size_t Guard = 64;
  constexpr uint8_t GuardByte = 0xA5;
  const size_t start = (size_t{data[0]} * 256 + data[1]) % (screen::ScreenBytes / 2) * 2;
  // The image on the heap at its exact size, so the address sanitizer sees any over-read.
  std::vector<uint8_t> image(data + 2, data + size);
  std::array<uint8_t, Guard + screen::ScreenBytes + Guard> buffer;
  buffer.fill(GuardByte);
  screen::Uncrunch(image,
                   std::span<uint8_t>(buffer).subspan(Guard + start, screen::ScreenBytes - start));
  for (size_t i = 0; i < Guard; ++i) {
    if (buffer[i] != GuardByte || buffer[Guard + screen::ScreenBytes + i] != GuardByte)
      std::abort();
  }
  return 0;
}
