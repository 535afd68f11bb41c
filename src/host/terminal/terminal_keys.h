#pragma once
// The terminal host's keys: the bytes the terminal sends in, the PC's keyboard codes out, in
// the order typed, kept in a queue of bounded size as the PC's keyboard buffer is. A break
// (Ctrl+C) discards the keys typed before it and goes ahead of the rest. The terminal's
// replies among the bytes are counted (status reports) or given to the start-up probe
// (cursor reports, while it waits for them).

#include <cstdint>
#include <string_view>

#include "host/host.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_probe.h"

namespace host::terminal {

// An empty queue and nothing held, at the host's start and end.
void ResetKeys();

// Decodes bytes that arrived at nowUs, what the host read from the terminal.
void DecodeBytes(std::string_view bytes, uint64_t nowUs);

// While a probe is given, each cursor report goes to it first; one it does not take (and
// every one without a probe) is the key it can be (KeyOfCursorReport) or nothing.
void ExpectCursorReports(GlyphProbeAnswer* probe);
// Status reports that came since the last call.
int TakeStatusAnswers();

// When a lone Esc or a started sequence must be resolved (ResolveKeys); 0 when none waits.
uint64_t KeysDeadlineUs();
void ResolveKeys();

// A break first, else the oldest decoded key; false when there is none.
bool TakeQueuedKey(Key& key);
// True when a Ctrl+C waits.
bool BreakQueued();
// True once keys were dropped for want of room and the bell has not rung for them lately.
bool OverflowBellDue(uint64_t nowUs);

}  // namespace host::terminal
