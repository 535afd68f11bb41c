#pragma once
// PNG snapshots of rendered screens.

#include <cstdint>
#include <span>
#include <string>

namespace host {

// Writes width x height RGBA pixels as a PNG file. Throws std::runtime_error saying why
// when the file cannot be written.
void WritePng(const std::string& path, std::span<const uint8_t> rgba, int width, int height);

}  // namespace host
