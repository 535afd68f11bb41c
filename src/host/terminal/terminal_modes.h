#pragma once
// The terminal's modes and the process's signals, for the terminal host: raw input and the
// screen modes on, and put back from anywhere (the host's end, a signal, exit, a crash) with
// async-signal-safe calls.

#include <termios.h>

#include <string_view>

namespace host::terminal {

// Records the descriptors and the modes to put back, and hooks exit once. wakeReadFd and
// wakeWriteFd are a non-blocking self-pipe: a signal writes a byte so a key wait ends.
void AdoptTerminal(int inputFd, int outputFd, bool inputIsTty, const termios& savedModes,
                   int wakeReadFd, int wakeWriteFd);
// Modes of this terminal's own, sent after the usual ones; both strings live for the run.
void AddModes(std::string_view enter, std::string_view restore);
// Forgets them and the signals raised, closing the self-pipe.
void ReleaseTerminal();

// Raw input (every byte as typed) and the screen modes; false with errno when they fail.
bool ApplyModes();
// Puts the saved modes back if ours are on, taking in a status answer still owed and
// discarding the input left for the program; async-signal-safe.
void RestoreModesNow();
// Whether a status answer is on its way, for RestoreModesNow.
void SetStatusAnswerOwed(bool owed);

void InstallHandlers();
void UninstallHandlers();

// Writes all of the bytes, waiting for room if the descriptor is non-blocking; false when the
// output failed. Async-signal-safe.
bool WriteAll(int fd, std::string_view bytes);

// The self-pipe's read end, and emptying it after a wake-up.
int WakeFd();
void DrainWake();

// Break signals (SIGINT, SIGTERM, SIGHUP) received so far.
int BreakSignalCount();
// True once for each batch of size changes and continues since the last call (a stop the
// kernel dropped counts as a continue).
struct Relayouts {
  bool Resized = false;
  bool Resumed = false;
};
Relayouts TakeRelayouts();

}  // namespace host::terminal
