#pragma once
// The 720 x 400 image at any size with even dots: enlarged by the least whole factor that
// reaches the view (nearest pixels), then scaled linearly down to it, so every dot keeps
// its share of the view and none is dropped or doubled. At a whole multiple this is plain
// nearest pixels. Done here rather than by a GPU-style two-pass draw: under a software
// rasteriser that draw costs more than the whole program.

#include <cstdint>
#include <vector>

namespace host {

// One view pixel along one axis: a mix of two image pixels, Far weighing FarWeight/256.
struct ScaleTap {
  uint16_t Near = 0;
  uint16_t Far = 0;
  uint16_t FarWeight = 0;
};
std::vector<ScaleTap> ScaleTaps(int viewSize, int imageSize);

// A view of the renderer's image: its size, its taps, the image rows scaled across.
struct ScaledView {
  int Width = 0;
  int Height = 0;
  std::vector<ScaleTap> Across;
  std::vector<ScaleTap> Down;
  std::vector<uint32_t> RowsAcross;  // every image row at the view's width, 0x00RRGGBB
};
void ResizeView(ScaledView& view, int width, int height);

// Scales the image rows from firstRow up to endRow (RGBA pixels, ImageWidth a row) into
// out (0x00RRGGBB, pitch pixels a row), every colour lightened towards white by
// lighten/256; all view rows when allRows. Returns the view rows it wrote, [first, end).
struct RowSpan {
  int First = 0;
  int End = 0;
};
RowSpan ScaleRows(ScaledView& view, const uint8_t* image, int firstRow, int endRow, bool allRows,
                  uint16_t lighten, uint32_t* out, int pitch);

}  // namespace host
