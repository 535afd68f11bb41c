#include "cruncher/art_source.h"

#include <charconv>
#include <optional>

#include "host/picture/cp437.h"

namespace cruncher {
namespace {

constexpr char32_t Untouched = U'¤';
// Special only in the colour layers; in a character layer it is an ordinary full stop.
constexpr char32_t DontCare = U'.';

// Text is a view into the string passed to ParseArt, which must outlive the parser.
struct Line {
  int Number = 0;
  std::string_view Text;
};

// One layer of a picture: rows of cells as written between the bars, or one value for all.
struct Layer {
  std::vector<std::u32string> Cells;
  // The sign carries meaning: a positive value is the line of row 0 in a grid, a negative one is
  // the negated line of a single value filling the layer.
  int FirstLine = 0;
};

// Next is the index of the first unread line; line numbers start at 1, so Lines[i] has number i +
// 1.
struct Parser {
  std::string_view FileName;
  std::vector<Line> Lines;
  size_t Next = 0;

  // Must never return: callers go straight on as if their test had passed, as ExpectStatement does
  // when it dereferences its line.
  [[noreturn]] void Fail(int line, const std::string& what) const {
    throw ArtError(std::string(FileName) + ":" + std::to_string(line) + ": " + what);
  }
};

// The lead byte tells how many continuation bytes follow, each adding six bits. For ¤, bytes C2
// A4, the lead gives 2 and the result is 2 * 64 + 36 = 164.
std::u32string DecodeUtf8(const Parser& p, const Line& line, std::string_view s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<uint8_t>(s[i]);
    const int extra = b < 0x80         ? 0
                      : (b >> 5) == 6  ? 1
                      : (b >> 4) == 14 ? 2
                      : (b >> 3) == 30 ? 3
                                       : -1;
    // The bytes left must outnumber the continuation bytes, or the loop below would read past the
    // end.
    if (extra < 0 || s.size() - i <= static_cast<size_t>(extra)) p.Fail(line.Number, "not UTF-8");
    // The mask keeps the lead byte's payload: five bits for one continuation byte, four for two,
    // three for three.
    char32_t c = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto cont = static_cast<uint8_t>(s[i + k]);
      if ((cont >> 6) != 2) p.Fail(line.Number, "not UTF-8");
      c = (c << 6) | (cont & 0x3F);
    }
    out.push_back(c);
    i += extra + 1;
  }
  return out;
}

// The words are views into s, and a blank string gives an empty list.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

int Number(const Parser& p, int line, std::string_view word) {
  int value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  // Comparing end rejects trailing characters such as "12x", which from_chars alone would accept
  // as 12.
  if (ec != std::errc() || end != word.data() + word.size() || value < 0 || value > 65535) {
    p.Fail(line, "'" + std::string(word) + "' is not a byte length");
  }
  return value;
}

bool IsMeaningless(std::string_view text) {
  // The word test comes first because front() needs a non-empty text. A '#' counts only in the
  // first column.
  return Words(text).empty() || text.front() == '#';
}

// The next line that says something; nullopt at the end of the file.
std::optional<Line> NextStatement(Parser& p) {
  while (p.Next < p.Lines.size()) {
    const Line& line = p.Lines[p.Next++];
    if (!IsMeaningless(line.Text)) return line;
  }
  return std::nullopt;
}

// For statements that must follow; at the end of the file the error names the last line.
Line ExpectStatement(Parser& p, std::string_view what) {
  const auto line = NextStatement(p);
  if (!line)
    p.Fail(static_cast<int>(p.Lines.size()),
           "the file ends where " + std::string(what) + " should follow");
  return *line;
}

// Rows written between bars, one cell a character: |like this|.
Layer ReadGrid(Parser& p, int headerLine) {
  Layer layer;
  layer.FirstLine = headerLine + 1;
  // Looks at the raw lines instead of calling NextStatement, so a blank line or a comment ends the
  // grid. That also keeps rows on consecutive lines, which FirstLine plus the row index relies on.
  while (p.Next < p.Lines.size() && !p.Lines[p.Next].Text.empty() &&
         p.Lines[p.Next].Text[0] == '|') {
    const Line& line = p.Lines[p.Next++];
    const std::string_view t = line.Text;
    // The size test stops a lone '|' from serving as both bars.
    if (t.size() < 2 || t.back() != '|') p.Fail(line.Number, "a row must end with '|'");
    // Only the outer bars are cut off, so a bar inside a row is a cell like any other.
    layer.Cells.push_back(DecodeUtf8(p, line, t.substr(1, t.size() - 2)));
  }
  if (layer.Cells.empty()) p.Fail(headerLine, "rows between bars should follow");
  for (size_t r = 0; r < layer.Cells.size(); ++r) {
    if (layer.Cells[r].size() != layer.Cells[0].size()) {
      p.Fail(layer.FirstLine + static_cast<int>(r), "rows of one layer must be equally wide");
    }
  }
  return layer;
}

// "<keyword>" and a grid, or "<keyword> <value>": one value for every cell of the given shape.
Layer ReadLayer(Parser& p, std::string_view keyword, size_t height, size_t width) {
  // A height of 0 means the shape is not known yet: the layer then sets it, and must be a grid
  // because a single value has no size of its own.
  const Line line = ExpectStatement(p, keyword);
  const std::string_view text = line.Text;
  // The character after the keyword is checked too, so "foreground" does not pass for "fore".
  if (text.substr(0, keyword.size()) != keyword ||
      (text.size() > keyword.size() && text[keyword.size()] != ' ')) {
    p.Fail(line.Number, "'" + std::string(keyword) + "' expected");
  }
  const auto words = Words(text.substr(keyword.size()));
  if (words.empty()) {
    Layer layer = ReadGrid(p, line.Number);
    if (height != 0 && (layer.Cells.size() != height || layer.Cells[0].size() != width)) {
      p.Fail(line.Number, "this layer's shape differs from the characters'");
    }
    return layer;
  }
  const std::u32string value = DecodeUtf8(p, line, words[0]);
  if (words.size() != 1 || value.size() != 1 || height == 0) {
    p.Fail(line.Number, "one value for the whole layer expected");
  }
  Layer layer;
  layer.FirstLine = -line.Number;  // a negative first line: every row came from this one
  layer.Cells.assign(height, std::u32string(width, value[0]));
  return layer;
}

int LineOf(const Layer& layer, size_t row) {
  return layer.FirstLine < 0 ? -layer.FirstLine : layer.FirstLine + static_cast<int>(row);
}

int HexValue(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A') + 10;
  if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a') + 10;
  return -1;
}

// Glyphs with no foreground dots, and the one with no background dots (the full block
// covers all nine columns).
bool HasNoForeground(uint8_t ch) {
  return ch == 0 || ch == 32 || ch == 255;
}
bool HasNoBackground(uint8_t ch) {
  return ch == 219;
}

struct Layers {
  Layer Chars, Fore, Back;
};

// The character layer decides which cells are written. Expects all three layers to have the same
// shape, which ReadLayer and ReadFrames ensure.
Picture ToPicture(const Parser& p, const Layers& l) {
  Picture picture;
  const size_t height = l.Chars.Cells.size();
  const size_t width = l.Chars.Cells[0].size();
  if (height > Rows || width > Columns) {
    p.Fail(l.Chars.FirstLine, "a picture holds at most 25 rows of 80 cells");
  }
  // New cells have Written false, so untouched ones can simply be skipped.
  picture.Rows.resize(height);
  for (size_t r = 0; r < height; ++r) {
    bool ended = false;
    for (size_t c = 0; c < width; ++c) {
      const char32_t ch = l.Chars.Cells[r][c];
      const char32_t fore = l.Fore.Cells[r][c];
      const char32_t back = l.Back.Cells[r][c];
      Cell& cell = picture.Rows[r][c];
      // A colour layer given as a grid must mark the same cells as untouched. A single-value layer
      // cannot, so its negative FirstLine exempts it.
      if (ch == Untouched) {
        if ((fore != Untouched && l.Fore.FirstLine > 0) ||
            (back != Untouched && l.Back.FirstLine > 0)) {
          p.Fail(LineOf(l.Chars, r),
                 "column " + std::to_string(c + 1) + " is untouched in one layer but not in all");
        }
        ended = true;
        continue;
      }
      // Linearise in crunch.cpp measures a row up to its first unwritten cell, so anything after a
      // gap would be lost.
      if (ended) {
        p.Fail(LineOf(l.Chars, r),
               "column " + std::to_string(c + 1) + ": only the end of a row can be left untouched");
      }
      const int code = host::UnicodeToCp437(ch);
      if (code < 0)
        p.Fail(LineOf(l.Chars, r),
               "column " + std::to_string(c + 1) + " is no code page 437 glyph");
      cell.Written = true;
      cell.Char = static_cast<uint8_t>(code);

      // An untouched mark in a colour layer under a written character also ends in the error
      // below, as it is no hex digit.
      if (fore == DontCare && HasNoForeground(cell.Char)) {
        cell.Fore = AnyColour;
      } else if (HexValue(fore) >= 0) {
        cell.Fore = HexValue(fore);
      } else {
        p.Fail(LineOf(l.Fore, r), "column " + std::to_string(c + 1) +
                                      ": a foreground is a hex digit, or '.' on a blank");
      }
      if (back == DontCare && HasNoBackground(cell.Char)) {
        cell.Back = AnyColour;
      } else if (HexValue(back) >= 0) {
        // The attribute has three background bits, and the digit's fourth bit is blink: A becomes
        // background 2, blinking.
        cell.Back = HexValue(back) & 7;
        cell.Blink = HexValue(back) >= 8;
      } else {
        p.Fail(LineOf(l.Back, r),
               "column " + std::to_string(c + 1) +
                   ": a background is a hex digit (8-F blink), or '.' on a full block");
      }
    }
  }
  return picture;
}

// The character layer must come first, since its shape checks the grids and sizes the single
// values of the other two.
Layers ReadLayers(Parser& p) {
  Layers l;
  l.Chars = ReadLayer(p, "chars", 0, 0);
  const size_t height = l.Chars.Cells.size();
  const size_t width = l.Chars.Cells[0].size();
  l.Fore = ReadLayer(p, "fore", height, width);
  l.Back = ReadLayer(p, "back", height, width);
  return l;
}

// The frames of an animation: the base picture, and a tile as wide as there are frames that
// shows through wherever the base holds the sheen marker, one column further right each frame.
std::vector<Layers> ReadFrames(Parser& p, size_t frames) {
  Layers base = ReadLayers(p);
  const Line sheen = ExpectStatement(p, "sheen");
  const auto words = Words(sheen.Text);
  const std::u32string marker = words.size() == 2 ? DecodeUtf8(p, sheen, words[1]) : U"";
  if (words.empty() || words[0] != "sheen" || marker.size() != 1) {
    p.Fail(sheen.Number, "'sheen <marker>' expected");
  }
  Layers tile;
  const size_t height = base.Chars.Cells.size();
  tile.Chars = ReadLayer(p, "tile chars", 0, 0);
  // The height was left open when reading the tile's characters, so both dimensions are checked
  // here; the line before the first row is the header.
  if (tile.Chars.Cells.size() != height || tile.Chars.Cells[0].size() != frames) {
    p.Fail(tile.Chars.FirstLine - 1, "the tile has the picture's rows and one column per frame");
  }
  tile.Fore = ReadLayer(p, "tile fore", height, frames);
  tile.Back = ReadLayer(p, "tile back", height, frames);

  // Each frame starts as a full copy of the base, markers included, and only marked cells are
  // replaced. FirstLine is copied too, so later errors point at the base picture's lines.
  std::vector<Layers> out(frames, base);
  for (size_t r = 0; r < height; ++r) {
    for (size_t c = 0; c < base.Chars.Cells[r].size(); ++c) {
      const bool inChars = base.Chars.Cells[r][c] == marker[0];
      const auto agrees = [&](const Layer& l) {
        // A layer given as one value cannot hold the marker in selected cells, so it agrees with
        // any column.
        return l.FirstLine < 0 || inChars == (l.Cells[r][c] == marker[0]);
      };
      if (!agrees(base.Fore) || !agrees(base.Back)) {
        p.Fail(LineOf(base.Chars, r), "column " + std::to_string(c + 1) +
                                          ": the sheen marker must stand in all three layers");
      }
      if (!inChars) continue;
      for (size_t n = 0; n < frames; ++n) {
        // This is (c - n) modulo frames; adding frames first keeps the unsigned subtraction from
        // wrapping. With 8 frames, column 10 in frame 3 and column 11 in frame 4 both show tile
        // column 7, so the pattern moves right and closes after the last frame.
        const size_t t = (c + frames - n % frames) % frames;
        out[n].Chars.Cells[r][c] = tile.Chars.Cells[r][t];
        out[n].Fore.Cells[r][c] = tile.Fore.Cells[r][t];
        out[n].Back.Cells[r][c] = tile.Back.Cells[r][t];
      }
    }
  }
  return out;
}

}  // namespace

std::string ArtImage::Label() const {
  switch (Kind) {
    case ImageKind::AnimationFrame:
      return Name + "[" + std::to_string(Index) + "]";
    case ImageKind::Glyph:
      return "glyph '" + std::string(host::Cp437ToUtf8(static_cast<uint8_t>(Index))) + "'";
    case ImageKind::Screen:
      break;
  }
  return Name;
}

// Gives the images in source order, with an animation's frames next to each other.
std::vector<ArtImage> ParseArt(std::string_view text, std::string_view fileName) {
  Parser p;
  p.FileName = fileName;
  // Blank lines are stored as well, so numbers match the file. A final newline does not add an
  // empty line.
  for (size_t start = 0, number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // With CRLF endings a leftover '\r' would hide the closing bar from ReadGrid.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    p.Lines.push_back({static_cast<int>(number), line});
    start = end + 1;
  }

  std::vector<ArtImage> images;
  while (const auto header = NextStatement(p)) {
    const auto words = Words(header->Text);
    // There is at least one word, because NextStatement skips blank lines.
    const std::string_view kind = words[0];
    if (kind == "image" && words.size() == 3) {
      ArtImage image;
      image.Name = std::string(words[1]);
      image.Length = Number(p, header->Number, words[2]);
      image.Art = ToPicture(p, ReadLayers(p));
      images.push_back(std::move(image));
    } else if (kind == "glyph" && words.size() == 3) {
      const std::u32string ch = DecodeUtf8(p, *header, words[1]);
      const int code = ch.size() == 1 ? host::UnicodeToCp437(ch[0]) : -1;
      if (code < 0) p.Fail(header->Number, "a glyph is named by one code page 437 character");
      ArtImage image;
      image.Kind = ImageKind::Glyph;
      image.Name = "Glyph";
      // The code page 437 code, which Label turns back into the character.
      image.Index = code;
      image.Length = Number(p, header->Number, words[2]);
      image.Art = ToPicture(p, ReadLayers(p));
      images.push_back(std::move(image));
    } else if (kind == "animation" && words.size() >= 3) {
      // One length per frame sets the frame count: a name and three lengths make five words, so 3
      // frames, and frame n takes word n + 2.
      const auto frames = ReadFrames(p, words.size() - 2);
      for (size_t n = 0; n < frames.size(); ++n) {
        ArtImage image;
        image.Kind = ImageKind::AnimationFrame;
        image.Name = std::string(words[1]);
        image.Index = static_cast<int>(n);
        image.Length = Number(p, header->Number, words[n + 2]);
        image.Art = ToPicture(p, frames[n]);
        images.push_back(std::move(image));
      }
    } else {
      p.Fail(header->Number,
             "'image <name> <length>', 'animation <name> <lengths>' or 'glyph <char> <length>' "
             "expected");
    }
  }
  return images;
}

}  // namespace cruncher
