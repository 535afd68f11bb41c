#pragma once
// The run-length text-screen encoding: the shortest encoding of a picture, padded to the
// length the program stores it at, and proved by decoding it with the program's decoder.

#include <cstdint>
#include <span>
#include <vector>

#include "cruncher/art_source.h"

namespace cruncher {

constexpr uint8_t NewLineCode = 24;
constexpr uint8_t BlankRunCode = 25;
constexpr uint8_t CharRunCode = 26;
constexpr uint8_t BlinkCode = 27;
constexpr uint8_t NoOpCode = 28;  // 28-31 do nothing; padding uses 28

// The shortest encoding of the picture decoded from the top-left cell of an 80-column grid.
std::vector<uint8_t> Crunch(const Picture& picture);

// The image's encoding, checked by decoding it and padded with no-op codes to exactly its
// length. Throws ArtError naming the image when it needs more bytes than that.
std::vector<uint8_t> CrunchToLength(const ArtImage& image);

// What the program's decoder writes when it decodes the bytes from the top-left cell of an
// untouched 80 x 25 grid. Throws ArtError when it writes past the grid.
Picture Expand(std::span<const uint8_t> bytes);

// True when the decoded picture is the art: the same cells written, each as the art says
// (where the art leaves a colour open, any colour).
bool Shows(const Picture& art, const Picture& decoded);

}  // namespace cruncher
