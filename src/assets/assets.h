#pragma once
// The pictures and texts built into the program. The images are crunched at build time
// from the art sources in this folder.

#include <array>
#include <cstdint>
#include <string_view>

#include "screen/uncrunch.h"

namespace assets {

// A scroll text: 14 lines of exactly 72 printable characters, read as one endless stream.
constexpr int ScrollTextLines = 14;
using ScrollText = std::array<std::string_view, ScrollTextLines>;

extern const ScrollText ColourScrollText;
extern const ScrollText FontScrollText;

// The logo in eight frames of its sheen; 15 rows drawn from column 1.
extern const std::array<screen::CrunchedImage, 8> LogoAnimation;

extern const screen::CrunchedImage DeviceMenuScreen;  // rows 1-20
extern const screen::CrunchedImage FileMenuScreen;    // rows 5-19
extern const screen::CrunchedImage ViewerFrame;       // rows 1-3 and 23-25

// The big glyph for a character, or an empty image when it has none.
screen::CrunchedImage GlyphFor(uint8_t ch);

}  // namespace assets
