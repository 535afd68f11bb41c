#pragma once

#include <cstdint>

#include "assets/assets.h"

namespace intro {

// The character at a position (from 1) of a scroll text read as one endless stream: line 1,
// line 2, ... line lineCount, then line 1 again.
inline uint8_t StreamChar(const assets::ScrollText& text, int32_t position, int16_t lineLength,
                          int16_t lineCount) {
  const int32_t index = position - 1;
  const std::string_view line = text[(index / lineLength) % lineCount];
  return static_cast<uint8_t>(line[index % lineLength]);
}

}  // namespace intro
