#include "host/picture/png_file.h"

#include <png.h>

#include <stdexcept>

namespace host {

void WritePng(const std::string& path, std::span<const uint8_t> rgba, int width, int height) {
  if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) {
    throw std::runtime_error(path + ": the pixels do not fill a " + std::to_string(width) + " x " +
                             std::to_string(height) + " image");
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  const bool written =
      png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
  const std::string message = image.message;
  png_image_free(&image);
  if (!written) throw std::runtime_error(path + ": " + message);
}

}  // namespace host
