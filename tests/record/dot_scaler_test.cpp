#include "record/dot_scaler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Picture {
  int Width, Height;
  std::vector<uint8_t> Rgba;
  Picture(int w, int h) : Width(w), Height(h), Rgba(size_t(w) * size_t(h) * 4, 0) {}
  void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = &Rgba[(size_t(y) * size_t(Width) + size_t(x)) * 4];
    p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
  }
};

std::vector<uint8_t> Enlarge(const Picture& from, int width, int height, int bands = 1) {
  record::DotScaler scaler(from.Width, from.Height, width, height);
  std::vector<uint8_t> bgr(size_t(width) * size_t(height) * 3);
  std::vector<uint8_t> scratch;
  const int rows = height / bands;
  for (int first = 0; first < height; first += rows) {
    scaler.Scale(from.Rgba, first, std::min(height, first + rows),
                 std::span(bgr).subspan(size_t(first) * size_t(width) * 3), scratch);
  }
  return bgr;
}

TEST(DotScaler, OneColourStaysExactlyThatColour) {
  Picture p(720, 400);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 720; ++x) p.Set(x, y, 0xAA, 0x55, 0x01);
  }
  const std::vector<uint8_t> out = Enlarge(p, 960, 720);
  for (size_t i = 0; i < out.size(); i += 3) {
    ASSERT_EQ(out[i], 0x01) << i;
    ASSERT_EQ(out[i + 1], 0x55) << i;
    ASSERT_EQ(out[i + 2], 0xAA) << i;
  }
}

// A white dot on black at 3 x 4 source dots onto 4 x 8 pixels (the 720 -> 960 and 400 -> 800
// ratios): the pixels wholly inside it are white, its edges blend by the share they cover,
// and its light is kept.
TEST(DotScaler, EveryDotCoversItsShareOfPixels) {
  Picture p(3, 4);
  p.Set(1, 1, 255, 255, 255);
  const std::vector<uint8_t> out = Enlarge(p, 4, 8);
  // Across, dot 1 spans pixels 1.33 to 2.67: a third of pixel 1, all of... none wholly, two
  // thirds of pixels 1 and 2. Down, dot 1 spans pixels 2 and 3 exactly.
  auto at = [&](int x, int y) { return int(out[(size_t(y) * 4 + size_t(x)) * 3]); };
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool row = y == 2 || y == 3;
      const bool column = x == 1 || x == 2;
      EXPECT_EQ(at(x, y), row && column ? 170 : 0) << x << "," << y;
    }
  }
}

TEST(DotScaler, TheSameSizeCopiesAndBandsMakeTheSamePicture) {
  Picture p(720, 400);
  for (int y = 0; y < 400; ++y) {
    for (int x = 0; x < 720; ++x) p.Set(x, y, uint8_t(x * 7), uint8_t(y * 3), uint8_t(x ^ y));
  }
  const std::vector<uint8_t> same = Enlarge(p, 720, 400);
  for (size_t i = 0; i < 720 * 400; ++i) {
    ASSERT_EQ(same[i * 3], p.Rgba[i * 4 + 2]);
    ASSERT_EQ(same[i * 3 + 2], p.Rgba[i * 4]);
  }
  EXPECT_EQ(Enlarge(p, 960, 720, 1), Enlarge(p, 960, 720, 4));
}

TEST(DotScaler, OnlyEnlarges) {
  EXPECT_THROW(record::DotScaler(720, 400, 640, 480), std::invalid_argument);
}

}  // namespace
