// Temporary until the art lands.
#include "assets/assets.h"

namespace assets {
const std::array<screen::CrunchedImage, 8> LogoAnimation{};
const screen::CrunchedImage DeviceMenuScreen{};
const screen::CrunchedImage FileMenuScreen{};
const screen::CrunchedImage ViewerFrame{};
screen::CrunchedImage GlyphFor(uint8_t) { return {}; }
}  // namespace assets
