#include "host/core/escaped.h"

#include <cstdint>

namespace host {
namespace {

bool Continuation(uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence of a printable character at the text's start, or 0.
size_t PrintableSequence(std::string_view text) {
  const auto lead = uint8_t(text[0]);
  size_t length;
  char32_t point;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    point = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    point = lead & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto byte = uint8_t(text[i]);
    if (!Continuation(byte)) return 0;
    point = point << 6 | (byte & 0x3F);
  }
  const char32_t least[] = {0, 0, 0xA0, 0x800, 0x10000};  // C1 controls and overlong forms
  if (point < least[length] || point > 0x10FFFF) return 0;
  if (point >= 0xD800 && point <= 0xDFFF) return 0;  // surrogates
  return length;
}

}  // namespace

std::string Escaped(std::string_view text) {
  static constexpr char Hex[] = "0123456789abcdef";
  std::string quoted;
  while (!text.empty()) {
    const auto byte = uint8_t(text[0]);
    size_t length = byte >= 0x20 && byte < 0x7F && byte != '\\' ? 1 : 0;
    if (byte >= 0x80) length = PrintableSequence(text);
    if (length > 0) {
      quoted.append(text.substr(0, length));
    } else {
      quoted += {'\\', 'x', Hex[byte >> 4], Hex[byte & 15]};
      length = 1;
    }
    text.remove_prefix(length);
  }
  return quoted;
}

}  // namespace host
