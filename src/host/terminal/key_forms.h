#pragma once
// Which PC key a form the key decoder has read names: a control byte, a character, the final
// byte and numbers of a cursor, editing or function key's sequence; and which sequences are
// the terminal's replies. A table in code, with no state and no I/O.

#include <cstdint>
#include <optional>

#include "host/host.h"
#include "host/terminal/key_decoder.h"

namespace host::key_forms {

// A byte below 0x20 or DEL as the PC's keyboard codes it.
Key ControlKey(uint8_t byte);
// A character, with Ctrl held when a sequence says so (CSI u, modifyOtherKeys); none when it
// is no key of the PC's.
std::optional<Key> CharacterKey(char32_t c, bool ctrl);
// The key a control sequence (Esc [ or 0x9B) names by its final byte and numbers; linuxFunction
// for the Linux console's Esc [ [ form.
std::optional<Key> CsiKey(uint8_t final, const SequenceNumbers& numbers, bool linuxFunction);
// The key of an SS3 sequence (Esc O or 0x8F): the cursor keys and the application keypad.
std::optional<Key> Ss3Key(uint8_t final);
// The reply a control sequence is, or none.
TerminalReply CsiReply(uint8_t final, const SequenceNumbers& numbers);

}  // namespace host::key_forms
