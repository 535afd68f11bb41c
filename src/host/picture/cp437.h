#pragma once
// Code page 437 and Unicode: every one of the 256 codes has a printable glyph.

#include <cstdint>
#include <string_view>

namespace host {

char32_t Cp437ToUnicode(uint8_t code);
// The glyph's UTF-8 bytes; never a control character, never an escape.
std::string_view Cp437ToUtf8(uint8_t code);
// The code whose glyph is c, or -1 when code page 437 has none.
int UnicodeToCp437(char32_t c);
// The code a typed character gives: ASCII as it comes, anything else by its glyph; 0 or less
// when it gives none (NUL, or no code page 437 glyph).
int TypedToCp437(char32_t c);

}  // namespace host
