#pragma once
// Reads the one open text file line by line, the way the pack's DOS-era texts are laid out:
// a carriage return ends a line (a line feed right after it belongs to it), at most 80
// characters of a line are kept, and Ctrl-Z ends the file. The file is streamed through a
// fixed buffer, so a huge file costs no memory.

#include <array>
#include <cstdint>
#include <string_view>

namespace browser {

// Result codes of the file operations, as DOS gives them; 0 is success.
namespace io {
constexpr uint16_t FileNotFound = 2;
constexpr uint16_t PathNotFound = 3;
constexpr uint16_t TooManyOpenFiles = 4;
constexpr uint16_t AccessDenied = 5;
constexpr uint16_t ReadFault = 30;
}  // namespace io

constexpr int MaxLineLength = 80;

struct TextLine {
  uint8_t Length = 0;
  std::array<char, MaxLineLength> Chars{};

  std::string_view View() const { return {Chars.data(), Length}; }
};

// Opens a regular file for reading. Anything else under the name (a directory, a pipe, a
// device) is refused with AccessDenied rather than read, so it can neither hang nor run on.
uint16_t OpenTextFile(std::string_view name);
// True at the physical end of the file and when the next character is a Ctrl-Z.
uint16_t TextFileAtEnd(bool& atEnd);
// The next line, its first 80 characters kept; the rest up to the line end is skipped.
uint16_t ReadTextLine(TextLine& line);
uint16_t CloseTextFile();

// Closes a file an ended run left open and forgets it, for a fresh program run.
void ZeroLineReaderState();

}  // namespace browser
