#include "screen/console.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace screen {
namespace {

// Keys taken from the host and not yet read, like the BIOS keyboard buffer (with room for
// more: the host keeps whatever does not fit).
constexpr int KeyQueueSize = 32;

// A busy key poll (two polls with no delay between them) with nothing new to show waits this
// long for input before it answers, so the menus do not spin a core; a poll inside a timed
// loop such as the fade-in never waits. The host sleeps in its event wait meanwhile, waking
// only for what it redraws by itself (blink, the bell's flash): an idle menu costs a wake a
// second.
constexpr int IdlePollMs = 1000;
// ReadKey waits for input in slices as long, presenting between them.
constexpr int ReadKeySliceMs = 1000;
// Delays follow each other on one schedule, so short work between them does not stretch the
// intro; a wait for a key, or work that ran later than this, starts the schedule afresh.
constexpr uint64_t DelayResyncUs = 20'000;

struct ConsoleState {
  host::Host* Host = nullptr;
  std::array<uint8_t, DisplayMemoryBytes> Memory{};
  uint8_t TextAttr = 0;
  int Column = 1;
  int Row = 1;
  bool CursorHidden = false;
  screen::Palette Palette{};
  std::array<host::Key, KeyQueueSize> Keys{};
  int KeyHead = 0;
  int KeyCount = 0;
  uint8_t PendingByte = 0;
  bool BreakFlag = false;
  uint64_t DelayDeadlineUs = 0;
  bool DelayScheduled = false;
  bool DelayedSincePoll = false;
};

ConsoleState State;

uint8_t* CellAt(int column, int row) {
  return &State.Memory[CellOffset(column, row)];
}

void ScrollUp() {
  std::memmove(&State.Memory[0], &State.Memory[RowBytes], ScreenBytes - RowBytes);
  for (int c = 1; c <= Columns; ++c) {
    uint8_t* cell = CellAt(c, Rows);
    cell[0] = ' ';
    cell[1] = State.TextAttr;
  }
}

void LineFeed() {
  if (State.Row < Rows) {
    ++State.Row;
  } else {
    ScrollUp();
  }
}

void OutputChar(uint8_t ch) {
  switch (ch) {
    case keys::Bell:
      State.Host->Bell();
      return;
    case keys::Backspace:
      if (State.Column > 1) --State.Column;
      return;
    case keys::LineFeed:
      LineFeed();
      return;
    case keys::Enter:
      State.Column = 1;
      return;
    default:
      break;
  }
  uint8_t* cell = CellAt(State.Column, State.Row);
  cell[0] = ch;
  cell[1] = State.TextAttr;
  if (State.Column == Columns) {
    State.Column = 1;
    LineFeed();
  } else {
    ++State.Column;
  }
}

void OutputText(std::string_view text) {
  for (char c : text) OutputChar(static_cast<uint8_t>(c));
}

void OutputBlanks(int count) {
  for (int i = 0; i < count; ++i) OutputChar(' ');
}

[[noreturn]] void EndWithReport(int exitCode, const std::string& reportLine) {
  OutputText(reportLine);
  OutputText("\r\n");
  PresentScreen();
  throw ProgramEnd{exitCode, reportLine};
}

void PushKey(const host::Key& key) {
  if (key.Break) State.BreakFlag = true;
  State.Keys[(State.KeyHead + State.KeyCount) % KeyQueueSize] = key.Break ? host::Key{} : key;
  ++State.KeyCount;
}

// Takes what the host has for us; waits up to waitMs for the first key when none is queued.
void TakeHostKeys(int waitMs) {
  if (waitMs > 0 && State.KeyCount == 0) State.DelayScheduled = false;
  host::Key key;
  while (State.KeyCount < KeyQueueSize &&
         State.Host->PollKey(key, State.KeyCount == 0 ? waitMs : 0)) {
    PushKey(key);
    waitMs = 0;
  }
}

// The break key: discard what was typed, show ^C and end with 255. What the host still holds
// is left there: the program ends now, also while a paste still pours in.
void ActOnBreak() {
  if (!State.BreakFlag) return;
  State.BreakFlag = false;
  State.KeyCount = 0;
  State.PendingByte = 0;
  EndWithReport(255, "^C");
}

}  // namespace

bool PresentScreen() {
  return State.Host->Present(TextScreen(), State.Palette);
}

void StartConsole(host::Host& host) {
  State = ConsoleState{};
  State.Host = &host;
  // What DOS leaves behind: a cleared screen in light grey on black.
  for (int offset = 0; offset < ScreenBytes; offset += 2) {
    State.Memory[offset] = ' ';
    State.Memory[offset + 1] = 7;
  }
  State.TextAttr = State.Memory[1] & 0x7F;
  State.Palette = StartupPalette();
}

host::Host& ConsoleHost() {
  return *State.Host;
}

std::span<uint8_t, DisplayMemoryBytes> DisplayMemory() {
  return State.Memory;
}

std::span<uint8_t, ScreenBytes> TextScreen() {
  return std::span<uint8_t, DisplayMemoryBytes>(State.Memory).first<ScreenBytes>();
}

uint8_t TextAttr() {
  return State.TextAttr;
}
void SetTextAttr(uint8_t attr) {
  State.TextAttr = attr;
}
int CursorColumn() {
  return State.Column;
}
int CursorRow() {
  return State.Row;
}
bool CursorHidden() {
  return State.CursorHidden;
}

void ClearScreen() {
  for (int offset = 0; offset < ScreenBytes; offset += 2) {
    State.Memory[offset] = ' ';
    State.Memory[offset + 1] = State.TextAttr;
  }
  State.Column = 1;
  State.Row = 1;
}

void MoveCursor(uint8_t column, uint8_t row) {
  if (column < 1 || column > Columns || row < 1 || row > Rows) return;
  State.Column = column;
  State.Row = row;
}

void WriteText(std::string_view text, int width) {
  OutputBlanks(width - static_cast<int>(text.size()));
  OutputText(text);
  ActOnBreak();
}

void WriteChar(uint8_t ch, int width) {
  OutputBlanks(width - 1);
  OutputChar(ch);
  ActOnBreak();
}

void WriteNumber(uint16_t value, int width) {
  char digits[6];
  const int length = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(value));
  WriteText(std::string_view(digits, static_cast<size_t>(length)), width);
}

void EndLine() {
  OutputText("\r\n");
  ActOnBreak();
}

void SetTextColour(uint8_t colour) {
  if (colour > 15) colour = (colour & 15) | 128;
  State.TextAttr = (State.TextAttr & 0x70) | colour;
}

void DelayMs(uint16_t ms) {
  if (ms == 0) return;
  PresentScreen();
  TakeHostKeys(0);
  host::Host& host = *State.Host;
  const uint64_t now = host.NowUs();
  if (!State.DelayScheduled || now > State.DelayDeadlineUs + DelayResyncUs) {
    State.DelayDeadlineUs = now;
    State.DelayScheduled = true;
  }
  State.DelayDeadlineUs += uint64_t{ms} * 1000;
  host.SleepUntilUs(State.DelayDeadlineUs);
  State.DelayedSincePoll = true;
}

bool KeyWaiting() {
  const bool changed = PresentScreen();
  const bool busyPoll = !State.DelayedSincePoll;
  State.DelayedSincePoll = false;
  if (State.PendingByte != 0) return true;
  TakeHostKeys(0);
  if (State.KeyCount == 0 && !changed && busyPoll) TakeHostKeys(IdlePollMs);
  return State.KeyCount > 0;
}

uint8_t ReadKey() {
  // A break goes ahead of the keys typed before it.
  CheckBreak();
  uint8_t result;
  if (State.PendingByte != 0) {
    result = State.PendingByte;
    State.PendingByte = 0;
  } else {
    PresentScreen();
    while (State.KeyCount == 0) {
      TakeHostKeys(ReadKeySliceMs);
      if (State.KeyCount == 0) PresentScreen();
    }
    const host::Key key = State.Keys[State.KeyHead];
    State.KeyHead = (State.KeyHead + 1) % KeyQueueSize;
    --State.KeyCount;
    if (key.Char != 0) {
      result = key.Char;
    } else if (key.Scan != 0) {
      State.PendingByte = key.Scan;
      result = 0;
    } else {
      result = keys::BreakChar;
    }
  }
  ActOnBreak();
  return result;
}

void HideCursor() {
  State.CursorHidden = true;
}

void MoveCells(int sourceOffset, int destinationOffset, int byteCount) {
  const int last = std::max(sourceOffset, destinationOffset) + byteCount;
  if (sourceOffset < 0 || destinationOffset < 0 || byteCount <= 0 || last > DisplayMemoryBytes)
    return;
  std::memmove(&State.Memory[destinationOffset], &State.Memory[sourceOffset], byteCount);
}

void ReadPalette(Palette& palette) {
  palette = State.Palette;
}

void WritePalette(const Palette& palette) {
  State.Palette = palette;
}

void CheckBreak() {
  if (State.Host == nullptr) return;  // no console: the file operations on their own
  if (State.Host->BreakWaiting()) State.BreakFlag = true;
  ActOnBreak();
}

void FailIo(uint16_t code, uint32_t location) {
  char line[64];
  std::snprintf(line, sizeof line, "Runtime error %03u at %04X:%04X.", static_cast<unsigned>(code),
                static_cast<unsigned>(location >> 16), static_cast<unsigned>(location & 0xFFFF));
  EndWithReport(code, line);
}

}  // namespace screen
