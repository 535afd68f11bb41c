#pragma once
// Outside text (a path, an argument, an environment value) as a line on standard error or
// the terminal quotes it.

#include <string>
#include <string_view>

namespace host {

// The text with every byte that could act on a terminal written as \xNN: C0 controls, DEL,
// C1 controls in UTF-8, bytes that are no part of valid UTF-8 (a lone 0x9B is CSI to an
// 8-bit terminal), and the backslash itself so an escape cannot be forged. Printable ASCII
// and the rest of UTF-8 stay as they are, so a name in any language reads as typed.
std::string Escaped(std::string_view text);

}  // namespace host
