#include "screen/uncrunch.h"

#include <algorithm>
#include <cstddef>

#include "pc/text_mode.h"

namespace screen {
namespace {

// The decoder's registers for one call: cells go out at Position; code 24 moves LineStart
// one row down. Positions past the destination are counted but never written.
struct Decoder {
  std::span<uint8_t> Destination;
  uint8_t Attribute = 0;
  size_t Position = 0;
  size_t LineStart = 0;

  void Put(uint8_t ch, size_t count) {
    const size_t room = Position < Destination.size() ? (Destination.size() - Position) / 2 : 0;
    uint8_t* out = Destination.data() + Position;
    for (size_t i = 0, n = std::min(count, room); i < n; ++i) {
      out[2 * i] = ch;
      out[2 * i + 1] = Attribute;
    }
    Position += 2 * count;
  }
};

}  // namespace

void Uncrunch(CrunchedImage image, std::span<uint8_t> destination) {
  Decoder d{destination};
  const size_t length = image.size();
  for (size_t i = 0; i < length; ++i) {
    const uint8_t b = image[i];
    if (b >= 32) {
      d.Put(b, 1);
    } else if (b <= 15) {
      d.Attribute = static_cast<uint8_t>((d.Attribute & 0xF0) | b);
    } else if (b <= 23) {
      d.Attribute = static_cast<uint8_t>((d.Attribute & 0x8F) | ((b - 16) << 4));
    } else if (b == 24) {
      d.LineStart += RowBytes;
      d.Position = d.LineStart;
    } else if (b == 25) {
      if (i + 1 >= length) return;  // a run cut off by the length: nothing more to draw
      d.Put(' ', size_t{image[++i]} + 1);
    } else if (b == 26) {
      if (i + 2 >= length) return;
      const size_t count = size_t{image[i + 1]} + 1;
      d.Put(image[i + 2], count);
      i += 2;
    } else if (b == 27) {
      d.Attribute ^= 0x80;
    }
    // 28-31: no effect.
  }
}

}  // namespace screen
