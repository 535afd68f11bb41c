#pragma once
// Enlarges a picture by box filtering: every output pixel is the area-weighted mean of the
// source dots it covers, so at a non-integer ratio (720 x 400 dots onto 960 x 720) every dot
// keeps the same size and a pixel inside one dot keeps its exact colour; only pixels across a
// dot's edge blend.

#include <cstdint>
#include <span>
#include <vector>

namespace record {

class DotScaler {
 public:
  // At least the source's size in both directions.
  DotScaler(int sourceWidth, int sourceHeight, int width, int height);

  // Output rows firstRow to endRow - 1 from source, RGBA row by row, into out, BGR (the order
  // swscale turns into YUV fastest) row by row from firstRow. Bands of rows can be made at
  // the same time, each with a scratch vector of its own.
  void Scale(std::span<const uint8_t> source, int firstRow, int endRow, std::span<uint8_t> out,
             std::vector<uint8_t>& scratch) const;

 private:
  // An enlarged pixel covers at most two dots: First and the next, weighed in 256ths.
  struct Tap {
    int First;
    uint16_t Weight[2];
  };
  static std::vector<Tap> Taps(int sourceSize, int size);

  int SourceWidth_, Width_;
  std::vector<Tap> Columns_, Rows_;
};

}  // namespace record
