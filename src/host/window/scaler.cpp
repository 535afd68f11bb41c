#include "host/window/scaler.h"

#include <algorithm>

#include "host/picture/renderer.h"

namespace host {
namespace {

constexpr uint32_t WeightOne = 256;

// Two pixels 0x00RRGGBB mixed, all three components at once: red and blue in one multiply,
// green in another.
uint32_t Mix(uint32_t near, uint32_t far, uint32_t farWeight) {
  const uint32_t nearWeight = WeightOne - farWeight;
  const uint32_t redBlue =
      ((near & 0xFF00FF) * nearWeight + (far & 0xFF00FF) * farWeight + 0x800080) >> 8;
  const uint32_t green =
      ((near & 0x00FF00) * nearWeight + (far & 0x00FF00) * farWeight + 0x008000) >> 8;
  return (redBlue & 0xFF00FF) | (green & 0x00FF00);
}

// The renderer's RGBA bytes as 0x00RRGGBB.
uint32_t Packed(const uint8_t* rgba) {
  return uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | rgba[2];
}

void ScaleAcross(ScaledView& view, const uint8_t* image, int row) {
  const uint8_t* in = image + size_t(row) * ImageWidth * 4;
  uint32_t* out = &view.RowsAcross[size_t(row) * size_t(view.Width)];
  for (const ScaleTap& tap : view.Across) {
    const uint32_t near = Packed(in + tap.Near * 4);
    *out++ = tap.FarWeight == 0 ? near : Mix(near, Packed(in + tap.Far * 4), tap.FarWeight);
  }
}

void ScaleDown(const ScaledView& view, int y, uint16_t lighten, uint32_t* out) {
  const ScaleTap& tap = view.Down[size_t(y)];
  const uint32_t* near = &view.RowsAcross[size_t(tap.Near) * size_t(view.Width)];
  const uint32_t* far = &view.RowsAcross[size_t(tap.Far) * size_t(view.Width)];
  if (tap.FarWeight == 0 && lighten == 0) {
    std::copy(near, near + view.Width, out);
    return;
  }
  for (int x = 0; x < view.Width; ++x)
    out[x] = Mix(Mix(near[x], far[x], tap.FarWeight), 0xFFFFFF, lighten);
}

}  // namespace

std::vector<ScaleTap> ScaleTaps(int viewSize, int imageSize) {
  std::vector<ScaleTap> taps(size_t(std::max(viewSize, 0)));
  if (viewSize <= 0) return taps;
  const int factor = std::max(1, (viewSize + imageSize - 1) / imageSize);
  const int enlarged = factor * imageSize;
  for (int d = 0; d < viewSize; ++d) {
    // The centre of view pixel d in enlarged pixels, less half a pixel: position / (2 view).
    const int64_t position = int64_t(2 * d + 1) * enlarged - viewSize;
    const int left = int(position / (2 * viewSize));
    const auto farWeight =
        uint16_t(((position % (2 * viewSize)) * WeightOne + viewSize) / (2 * viewSize));
    const int right = std::min(left + 1, enlarged - 1);
    ScaleTap& tap = taps[size_t(d)];
    tap = {uint16_t(left / factor), uint16_t(right / factor), farWeight};
    // One image pixel on both sides, or all on one: no mix.
    if (tap.Near == tap.Far) tap.FarWeight = 0;
    if (tap.FarWeight == WeightOne) tap = {tap.Far, tap.Far, 0};
  }
  return taps;
}

void ResizeView(ScaledView& view, int width, int height) {
  view.Width = std::max(width, 0);
  view.Height = std::max(height, 0);
  view.Across = ScaleTaps(view.Width, ImageWidth);
  view.Down = ScaleTaps(view.Height, ImageHeight);
  view.RowsAcross.assign(size_t(view.Width) * ImageHeight, 0);
}

RowSpan ScaleRows(ScaledView& view, const uint8_t* image, int firstRow, int endRow, bool allRows,
                  uint16_t lighten, uint32_t* out, int pitch) {
  for (int row = firstRow; row < endRow; ++row) ScaleAcross(view, image, row);
  RowSpan span{view.Height, 0};
  for (int y = 0; y < view.Height; ++y) {
    const ScaleTap& tap = view.Down[size_t(y)];
    const bool touched =
        (tap.Near >= firstRow && tap.Near < endRow) || (tap.Far >= firstRow && tap.Far < endRow);
    if (!allRows && !touched) continue;
    ScaleDown(view, y, lighten, out + size_t(y) * size_t(pitch));
    span.First = std::min(span.First, y);
    span.End = y + 1;
  }
  if (span.End == 0) span.First = 0;
  return span;
}

}  // namespace host
