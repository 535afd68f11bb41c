#pragma once
// How a cell of the grid becomes the terminal's bytes: its colours as the terminal takes them
// (RGB or a colour number), its glyph as UTF-8 or the console's own byte, and the pen and
// cursor those bytes leave on the terminal, so the next cell writes only what changed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/terminal/terminal.h"
#include "pc/text_mode.h"

namespace host::terminal {

// What a cell's colours are sent as, for each of the 16 text colours: RGB (Direct), a colour
// number (the others).
using Colours = std::array<uint32_t, 16>;
Colours ColoursOf(const screen::Palette& palette, ColourDepth depth);

// A cell as the terminal shows it.
struct Look {
  char32_t Glyph = U' ';
  uint8_t Code = ' ';
  uint32_t Foreground = 0;
  uint32_t Background = 0;
  bool Blink = false;
};

// A cell the terminal shows something unknown in (the blank a shift brought in).
constexpr Look UnknownLook{char32_t(0xFFFFFFFF), 0, 0, 0, false};

using Row = std::array<Look, screen::Columns>;

// A grid row (1-based) of a screen's cells as the terminal shows them.
Row RowOf(const std::array<uint8_t, screen::ScreenBytes>& cells, int row, const Colours& colours);

bool IsBlank(const Look& look);
// Whether two looks show alike: a blank shows only its background.
bool SameOnScreen(const Look& a, const Look& b);

// The bytes of one frame or notice as they are built, and the pen and cursor they leave.
class CellWriter {
 public:
  CellWriter(ColourDepth depth = ColourDepth::Direct, GlyphEncoding glyphs = GlyphEncoding::Utf8)
      : Depth_(depth), Glyphs_(glyphs) {}

  ColourDepth Depth() const { return Depth_; }
  // The margins' colour: black, as a VGA screen's border.
  uint32_t Black() const { return Depth_ == ColourDepth::Indexed256 ? 16 : 0; }

  std::string_view Bytes() const { return Out_; }
  size_t Size() const { return Out_.size(); }
  void Clear() { Out_.clear(); }
  void Append(std::string_view bytes) { Out_ += bytes; }
  void Append(char byte) { Out_ += byte; }
  void AppendNumber(int value);
  void AppendHexByte(int value);

  // The terminal's width: autowrap is off, so after its last column the cursor stays put.
  void SetColumns(int columns) { Columns_ = columns; }
  int CursorRow() const { return CursorRow_; }
  int CursorColumn() const { return CursorColumn_; }

  // Whether the pen as it is writes this look (no colour or blink to change).
  bool PenFits(const Look& look) const;
  // The bytes a glyph takes on the terminal.
  int GlyphBytes(uint8_t code) const;
  // Writes a look where the cursor is, the pen changed as it needs.
  void AppendCell(const Look& look);
  // Puts the cursor on a terminal cell (1-based).
  void AppendMove(int termColumn, int termRow);
  // Moves the cursor this many cells to the right along its row.
  void AppendForward(int cells);
  // The terminal's pen and cursor are unknown (after a clear or a notice).
  void ForgetPenAndCursor();

 private:
  void AppendColour(bool foreground, uint32_t colour);
  void AppendPen(const Look& look);

  ColourDepth Depth_;
  GlyphEncoding Glyphs_;
  int Columns_ = screen::Columns;
  // The pen and cursor our output left on the terminal; row 0 is an unknown position.
  bool PenKnown_ = false;
  uint32_t PenForeground_ = 0;
  uint32_t PenBackground_ = 0;
  bool PenBlink_ = false;
  int CursorRow_ = 0;
  int CursorColumn_ = 0;
  std::string Out_{};
};

}  // namespace host::terminal
