#pragma once
// Views of the cells of a screen: a copy of one, or the console's own text screen.

#include <cstdint>
#include <span>
#include <string>

#include "pc/text_mode.h"
#include "screen/console.h"

namespace test_support {

using ScreenCells = std::span<const uint8_t, screen::ScreenBytes>;

inline uint8_t CharIn(ScreenCells cells, int column, int row) {
  return cells[screen::CellOffset(column, row)];
}
inline uint8_t AttrIn(ScreenCells cells, int column, int row) {
  return cells[screen::CellOffset(column, row) + 1];
}
// The characters of count cells from column on.
inline std::string RowTextIn(ScreenCells cells, int row, int column = 1,
                             int count = screen::Columns) {
  std::string text;
  for (int c = column; c < column + count; ++c) text += static_cast<char>(CharIn(cells, c, row));
  return text;
}

inline uint8_t CharAt(int column, int row) {
  return CharIn(screen::TextScreen(), column, row);
}
inline uint8_t AttrAt(int column, int row) {
  return AttrIn(screen::TextScreen(), column, row);
}
inline std::string RowText(int row, int column = 1, int count = screen::Columns) {
  return RowTextIn(screen::TextScreen(), row, column, count);
}

}  // namespace test_support
