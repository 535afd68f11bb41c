#pragma once
// The terminal host's keys: the bytes the terminal sends in, the PC's keyboard codes out, in
// the order typed.

#include <cstdint>
#include <string_view>

#include "host/host.h"

namespace host::terminal {

// Starts the decoder for the terminal named (TERM); false when it does not start.
bool OpenKeys(const char* term);
void CloseKeys();

// Reads what the input has and decodes it; false when the input ended (end of file, the
// terminal hung up).
bool ReadKeys(int inputFd);
// Decodes bytes read by someone else (the host's own query of the terminal).
void PushKeyBytes(std::string_view bytes);
// When a lone Esc or a started sequence must be resolved (ResolveKeys); 0 when none waits.
uint64_t KeysDeadlineUs();
void ResolveKeys();

// The oldest decoded key; false when there is none.
bool TakeQueuedKey(Key& key);
// True when a Ctrl+C waits among the decoded keys.
bool BreakQueued();

}  // namespace host::terminal
