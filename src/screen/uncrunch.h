#pragma once
// The run-length text-screen encoding every embedded picture is stored in.

#include <cstdint>
#include <span>

namespace screen {

// An embedded image: its bytes, always handled with their length.
using CrunchedImage = std::span<const uint8_t>;

// Expands the image into cells at the start of destination (a cell-aligned slice of the
// text screen or of a buffer in its layout). Reads no byte past the image and writes no byte
// past the destination, whatever the image holds.
void Uncrunch(CrunchedImage image, std::span<uint8_t> destination);

}  // namespace screen
