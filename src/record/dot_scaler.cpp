#include "record/dot_scaler.h"

#include <algorithm>
#include <stdexcept>

namespace record {

// Output pixel i covers source positions [i * sourceSize, (i + 1) * sourceSize) in units of
// 1 / size of a dot; each dot it overlaps gets the overlap's share of 256.
std::vector<DotScaler::Tap> DotScaler::Taps(int sourceSize, int size) {
  if (size < sourceSize || sourceSize < 2) throw std::invalid_argument("DotScaler only enlarges");
  std::vector<Tap> taps(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) {
    const int64_t from = int64_t{i} * sourceSize;
    const int64_t to = from + sourceSize;
    const int dot = static_cast<int>(from / size);
    const int64_t inFirst = std::min(to, int64_t{dot + 1} * size) - from;
    const auto first = static_cast<uint16_t>((inFirst * 256 + sourceSize / 2) / sourceSize);
    Tap& tap = taps[static_cast<size_t>(i)];
    tap = {dot, {first, static_cast<uint16_t>(256 - first)}};
    // The last dot has no next one to weigh at 0: weigh it as the second of the pair.
    if (dot == sourceSize - 1) tap = {dot - 1, {0, 256}};
  }
  return taps;
}

DotScaler::DotScaler(int sourceWidth, int sourceHeight, int width, int height)
    : SourceWidth_(sourceWidth),
      Width_(width),
      Columns_(Taps(sourceWidth, width)),
      Rows_(Taps(sourceHeight, height)) {}

void DotScaler::Scale(std::span<const uint8_t> source, int firstRow, int endRow,
                      std::span<uint8_t> out, std::vector<uint8_t>& scratch) const {
  // Across first, for the source rows the band reads.
  const int firstDot = Rows_[size_t(firstRow)].First;
  const int dots = Rows_[size_t(endRow - 1)].First + 2 - firstDot;
  const size_t stride = size_t(Width_) * 3;
  scratch.resize(size_t(dots) * stride);
  for (int y = 0; y < dots; ++y) {
    const uint8_t* row = &source[size_t(firstDot + y) * size_t(SourceWidth_) * 4];
    uint8_t* across = &scratch[size_t(y) * stride];
    for (const Tap& tap : Columns_) {
      const uint8_t* a = row + size_t(tap.First) * 4;
      const uint8_t* b = a + 4;
      for (int c = 2; c >= 0; --c) {
        *across++ = static_cast<uint8_t>((tap.Weight[0] * a[c] + tap.Weight[1] * b[c] + 128) >> 8);
      }
    }
  }
  uint8_t* pixel = out.data();
  for (int y = firstRow; y < endRow; ++y) {
    const Tap& tap = Rows_[size_t(y)];
    const uint8_t* a = &scratch[size_t(tap.First - firstDot) * stride];
    const uint8_t* b = a + stride;
    const uint16_t wa = tap.Weight[0], wb = tap.Weight[1];
    for (size_t x = 0; x < stride; ++x) {
      *pixel++ = static_cast<uint8_t>((wa * a[x] + wb * b[x] + 128) >> 8);
    }
  }
}

}  // namespace record
