// Temporary until the art lands.
#include "assets/assets.h"

namespace assets {
namespace {
constexpr std::string_view Blank72 =
    "                                                                        ";
}
const ScrollText ColourScrollText = {Blank72, Blank72, Blank72, Blank72, Blank72, Blank72, Blank72,
                                     Blank72, Blank72, Blank72, Blank72, Blank72, Blank72, Blank72};
const ScrollText FontScrollText = ColourScrollText;
const std::array<screen::CrunchedImage, 8> LogoAnimation{};
const screen::CrunchedImage DeviceMenuScreen{};
const screen::CrunchedImage FileMenuScreen{};
const screen::CrunchedImage ViewerFrame{};
screen::CrunchedImage GlyphFor(uint8_t) {
  return {};
}
}  // namespace assets
