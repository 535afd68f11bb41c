#pragma once
// The console: the text screen, the current attribute, the cursor, text output, the
// keyboard, the palette, millisecond delays and the program's early ends.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/host.h"
#include "pc/keys.h"
#include "pc/text_mode.h"

namespace screen {

// Thrown by every end of the program but the normal one; the program's top level catches it,
// stops the music and restores the host. reportLine is what the end wrote on the screen.
struct ProgramEnd {
  int ExitCode;
  std::string ReportLine;
};

// Starts the console on a host: zero state, the VGA palette, the whole screen as window.
void StartConsole(host::Host& host);
host::Host& ConsoleHost();

// Display memory: the 4000 shown bytes and the row that follows them.
std::span<uint8_t, DisplayMemoryBytes> DisplayMemory();
// The 4000 shown bytes, for direct cell writes and decoding.
std::span<uint8_t, ScreenBytes> TextScreen();
// Hands the screen and the palette as they stand to the host; true when what it shows changed.
bool PresentScreen();

uint8_t TextAttr();
void SetTextAttr(uint8_t attr);
int CursorColumn();
int CursorRow();
bool CursorHidden();

void ClearScreen();
void MoveCursor(uint8_t column, uint8_t row);
void WriteText(std::string_view text, int width = 0);
void WriteChar(uint8_t ch, int width = 0);
void WriteNumber(uint16_t value, int width = 0);
void EndLine();
void SetTextColour(uint8_t colour);
void DelayMs(uint16_t ms);
bool KeyWaiting();
uint8_t ReadKey();
void HideCursor();
void MoveCells(int sourceOffset, int destinationOffset, int byteCount);
void ReadPalette(Palette& palette);
void WritePalette(const Palette& palette);

// For long work that neither writes nor reads keys (a file read), between its steps: a break
// request waiting with the host ends the program here, as it would at the next write.
void CheckBreak();

// Ends the program at once with the I/O failure report for code at the given location.
[[noreturn]] void FailIo(uint16_t code, uint32_t location);

}  // namespace screen
