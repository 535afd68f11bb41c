#pragma once
// The process's signals while terminal hosts hold terminals: each handled signal put to its
// use (a break, a size change, a stop and its continue, the ends of a process), every
// terminal held put back from the handler before the process stops or dies, and each one's
// host woken. A handler reaches the terminals through a small fixed table.

#include <signal.h>

namespace host::terminal {

class TerminalModes;

// Puts a terminal's modes in the table (they stay valid until let go): its place, -1 when the
// table is full. Exit is hooked once, to put back every terminal still held.
int HoldTerminal(TerminalModes& modes);
// When the last one is let go, the next holder starts with no signal raised.
void LetGoTerminal(int place);
// The terminal at a place of the table, or nullptr.
constexpr int MaxTerminals = 4;
const TerminalModes* HeldTerminal(int place);

// The handlers are installed while any terminal wants them; the actions found before the
// first are put back after the last.
void WantHandlers();
void DropHandlers();

// How many of each signal came while terminals were held (counts only grow, so each host
// takes in every one by comparing with what it saw last).
struct RaisedSignals {
  int Breaks = 0;
  int Resizes = 0;
  int Resumes = 0;
};
RaisedSignals Raised();
// A stop the handler raised has been acted on before any code of ours runs again: still
// raised, the kernel dropped it (the program leads its session, or its process group has no
// shell to continue it), and it counts as a continue.
void TakeDroppedStop();

// The signals the handlers take, to hold back while something a handler reads changes.
sigset_t HandledSignalSet();

}  // namespace host::terminal
