// PNG snapshots: what is written reads back pixel for pixel; a bad path is an error.

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "host/picture/png_file.h"

namespace {

TEST(WritePng, WritesPixelsThatReadBackTheSame) {
  const int width = 7, height = 3;
  std::vector<uint8_t> pixels(width * height * 4);
  // The product wraps at 256 and the low two bits are then set, so byte 1 is 37 | 3 = 39 and byte
  // 7 is 259 % 256 = 3.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 37 % 256 | 3);
  for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  const auto path =
      std::filesystem::temp_directory_path() / ("kov-png-" + std::to_string(getpid()) + ".png");
  host::WritePng(path.string(), pixels, width, height);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
  // Must come after the header is read and before the size is taken: PNG_IMAGE_SIZE and the final
  // read both go by this format.
  image.format = PNG_FORMAT_RGBA;
  EXPECT_EQ(image.width, 7u);
  EXPECT_EQ(image.height, 3u);
  std::vector<uint8_t> back(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, back.data(), 0, nullptr));
  EXPECT_EQ(back, pixels);
  std::filesystem::remove(path);
}

TEST(WritePng, ReportsAFileThatCannotBeWritten) {
  const std::vector<uint8_t> pixels(4 * 4, 255);
  EXPECT_THROW(host::WritePng("/nonexistent-dir/x.png", pixels, 2, 2), std::runtime_error);
  // Four pixels are 16 bytes but 3 by 2 needs 24, so the size mismatch alone must throw.
  EXPECT_THROW(host::WritePng("/tmp/never.png", pixels, 3, 2), std::runtime_error);
}

}  // namespace
