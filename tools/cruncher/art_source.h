#pragma once
// The art sources: pictures as UTF-8 text, one layer of characters and two of colours, so
// that a change to the art reads plainly in a diff. src/assets/art/README.md describes the
// format.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cruncher {

constexpr int Columns = 80;
constexpr int Rows = 25;
// Where a colour does not show (a blank's foreground, a full block's background).
constexpr int AnyColour = -1;

// One cell of a picture. Cells the picture must not touch have Written false.
struct Cell {
  bool Written = false;
  uint8_t Char = 0;
  int Fore = 0;  // 0-15 or AnyColour
  int Back = 0;  // 0-7 or AnyColour
  bool Blink = false;
};

using CellRow = std::array<Cell, Columns>;

// A picture as it lands on the 80-column grid, from its top-left cell; rows past the last
// one listed are untouched.
struct Picture {
  std::vector<CellRow> Rows;
};

enum class ImageKind { Screen, AnimationFrame, Glyph };

struct ArtImage {
  ImageKind Kind = ImageKind::Screen;
  std::string Name;  // the program's name for it; "Glyph" for the font glyphs
  int Index = 0;     // frame number, or the glyph's character code
  int Length = 0;    // the byte length the program stores it at
  Picture Art;

  // How messages name it: "DeviceMenuScreen", "LogoAnimation[3]", "glyph 'a'".
  std::string Label() const;
};

struct ArtError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads one art source. Throws ArtError "file:line: what is wrong" on malformed input.
std::vector<ArtImage> ParseArt(std::string_view text, std::string_view fileName);

}  // namespace cruncher
