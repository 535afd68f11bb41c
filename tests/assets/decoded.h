#pragma once
// Embedded images decoded by the program's decoder onto an untouched 80 x 25 grid, with
// helpers to read them back.

#include <cstdint>
#include <string>

#include "cruncher/crunch.h"
#include "screen/uncrunch.h"

namespace testing_art {

inline cruncher::Picture Decode(screen::CrunchedImage image) {
  return cruncher::Expand(image);
}

inline const cruncher::Cell& At(const cruncher::Picture& p, int column, int row) {
  return p.Rows.at(row - 1).at(column - 1);
}

inline int AttrOf(const cruncher::Cell& c) {
  return c.Fore | (c.Back << 4) | (c.Blink ? 0x80 : 0);
}

// The characters of row from column on, as many as text has; '\0' stands for untouched.
inline std::string TextAt(const cruncher::Picture& p, int column, int row, size_t length) {
  std::string s;
  for (size_t i = 0; i < length; ++i) {
    const cruncher::Cell& c = At(p, column + static_cast<int>(i), row);
    s.push_back(c.Written ? static_cast<char>(c.Char) : '\0');
  }
  return s;
}

inline bool IsLineDrawing(uint8_t ch) {
  return ch >= 179 && ch <= 218;
}

}  // namespace testing_art
