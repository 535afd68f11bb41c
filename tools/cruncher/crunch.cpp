#include "cruncher/crunch.h"

#include <algorithm>
#include <limits>

#include "screen/uncrunch.h"

namespace cruncher {
namespace {

constexpr int Attributes = 256;
constexpr int MaxRun = 256;
constexpr int Unreachable = std::numeric_limits<int>::max() / 2;

int ForeOf(int attr) {
  return attr & 15;
}
int BackOf(int attr) {
  return (attr >> 4) & 7;
}
bool BlinkOf(int attr) {
  return (attr & 0x80) != 0;
}

// The picture's written cells in decoding order, each with the new-line codes that must
// come before it. A row that fills all 80 columns runs on into the next one without a
// new-line code; the codes are only spent where output has to jump, and each moves the
// line start one row down from wherever it was left.
struct Stream {
  std::vector<const Cell*> Cells;
  std::vector<int> NewLines;
};

Stream Linearise(const Picture& picture) {
  Stream s;
  int lineStart = 0, row = 0, column = 0;
  for (int r = 0; r < static_cast<int>(picture.Rows.size()); ++r) {
    const auto& cells = picture.Rows[r];
    const int width = static_cast<int>(
        std::find_if(cells.begin(), cells.end(), [](const Cell& c) { return !c.Written; }) -
        cells.begin());
    if (width == 0) continue;
    int jumps = 0;
    if (row != r || column != 0) {
      jumps = r - lineStart;
      lineStart = r;
    }
    for (int c = 0; c < width; ++c) {
      s.Cells.push_back(&cells[c]);
      s.NewLines.push_back(c == 0 ? jumps : 0);
    }
    row = width == Columns ? r + 1 : r;
    column = width == Columns ? 0 : width;
  }
  return s;
}

// The attributes a cell may be written in. An open colour takes one the picture uses
// elsewhere, so a blank never brings in a colour the art does not have.
std::vector<std::vector<int>> FittingAttributes(const Stream& s) {
  std::array<bool, 16> fores{};
  std::array<bool, 8> backs{};
  for (const Cell* c : s.Cells) {
    if (c->Fore != AnyColour) fores[c->Fore] = true;
    if (c->Back != AnyColour) backs[c->Back] = true;
  }
  if (std::none_of(fores.begin(), fores.end(), [](bool b) { return b; })) fores.fill(true);
  if (std::none_of(backs.begin(), backs.end(), [](bool b) { return b; })) backs.fill(true);

  std::vector<std::vector<int>> fitting(s.Cells.size());
  for (size_t i = 0; i < s.Cells.size(); ++i) {
    const Cell& c = *s.Cells[i];
    for (int a = 0; a < Attributes; ++a) {
      const bool fore = c.Fore == AnyColour ? fores[ForeOf(a)] : ForeOf(a) == c.Fore;
      const bool back = c.Back == AnyColour ? backs[BackOf(a)] : BackOf(a) == c.Back;
      if (fore && back && BlinkOf(a) == c.Blink) fitting[i].push_back(a);
    }
  }
  return fitting;
}

bool Fits(const std::vector<int>& fitting, int attr) {
  return std::binary_search(fitting.begin(), fitting.end(), attr);
}

// Cheapest way to reach each attribute from cost (one code per changed part: foreground,
// background, blink). The parts change independently, so one pass per part suffices.
void RelaxColours(std::array<int, Attributes>& cost, std::array<int, Attributes>& from) {
  struct Part {
    int Stride, Count;
  };
  for (const Part part : {Part{1, 16}, Part{16, 8}, Part{128, 2}}) {
    for (int base = 0; base < Attributes; ++base) {
      if ((base / part.Stride) % part.Count != 0) continue;
      int best = base;
      for (int x = 1; x < part.Count; ++x) {
        if (cost[base + x * part.Stride] < cost[best]) best = base + x * part.Stride;
      }
      for (int x = 0; x < part.Count; ++x) {
        const int a = base + x * part.Stride;
        if (cost[best] + 1 < cost[a]) {
          cost[a] = cost[best] + 1;
          from[a] = from[best];
        }
      }
    }
  }
}

void PutColours(std::vector<uint8_t>& out, int from, int to) {
  if (ForeOf(from) != ForeOf(to)) out.push_back(static_cast<uint8_t>(ForeOf(to)));
  if (BackOf(from) != BackOf(to)) out.push_back(static_cast<uint8_t>(16 + BackOf(to)));
  if (BlinkOf(from) != BlinkOf(to)) out.push_back(BlinkCode);
}

// How a state was reached: the token over cells Start..end-1 in the state's attribute, after
// the colour codes that led there from attribute Before.
struct Step {
  int Start = 0;
  int Before = 0;
};

}  // namespace

std::vector<uint8_t> Crunch(const Picture& picture) {
  const Stream s = Linearise(picture);
  const auto fitting = FittingAttributes(s);
  const size_t n = s.Cells.size();

  // cost[i][a]: fewest bytes that write the first i cells and leave attribute a current.
  std::vector<std::array<int, Attributes>> cost(n + 1);
  std::vector<std::array<Step, Attributes>> step(n + 1);
  for (auto& c : cost) c.fill(Unreachable);
  cost[0][0] = 0;  // the decoder starts at attribute 0

  for (size_t i = 0; i < n; ++i) {
    std::array<int, Attributes> here = cost[i];
    std::array<int, Attributes> from;
    for (int a = 0; a < Attributes; ++a) {
      from[a] = a;
      if (here[a] < Unreachable) here[a] += s.NewLines[i];
    }
    RelaxColours(here, from);

    const uint8_t ch = s.Cells[i]->Char;
    for (const int a : fitting[i]) {
      if (here[a] >= Unreachable) continue;
      const auto reach = [&](size_t end, int bytes) {
        if (here[a] + bytes < cost[end][a]) {
          cost[end][a] = here[a] + bytes;
          step[end][a] = {static_cast<int>(i), from[a]};
        }
      };
      if (ch >= 32) reach(i + 1, 1);
      const int runBytes = ch == 32 ? 2 : 3;
      for (size_t j = i; j < n && j - i < MaxRun && s.Cells[j]->Char == ch && Fits(fitting[j], a) &&
                         (j == i || s.NewLines[j] == 0);
           ++j) {
        reach(j + 1, runBytes);
      }
    }
  }

  int attr = 0;
  for (int a = 0; a < Attributes; ++a) {
    if (cost[n][a] < cost[n][attr]) attr = a;
  }
  // Walk back from the end, then write the tokens in order.
  struct Token {
    int Start, Length, Before, Attr;
  };
  std::vector<Token> tokens;
  for (size_t end = n; end > 0;) {
    const Step& st = step[end][attr];
    tokens.push_back({st.Start, static_cast<int>(end) - st.Start, st.Before, attr});
    end = static_cast<size_t>(st.Start);
    attr = st.Before;
  }
  std::reverse(tokens.begin(), tokens.end());

  std::vector<uint8_t> out;
  for (const Token& t : tokens) {
    out.insert(out.end(), static_cast<size_t>(s.NewLines[t.Start]), NewLineCode);
    PutColours(out, t.Before, t.Attr);
    const uint8_t ch = s.Cells[t.Start]->Char;
    if (ch >= 32 && t.Length == 1) {  // a one-cell run never beats the character itself
      out.push_back(ch);
    } else if (ch == 32) {
      out.insert(out.end(), {BlankRunCode, static_cast<uint8_t>(t.Length - 1)});
    } else {
      out.insert(out.end(), {CharRunCode, static_cast<uint8_t>(t.Length - 1), ch});
    }
  }
  return out;
}

std::vector<uint8_t> CrunchToLength(const ArtImage& image) {
  std::vector<uint8_t> bytes = Crunch(image.Art);
  if (!Shows(image.Art, Expand(bytes))) {
    throw ArtError(image.Label() + ": the encoding does not decode to the art");
  }
  const int size = static_cast<int>(bytes.size());
  if (size > image.Length) {
    throw ArtError(image.Label() + " does not fit: it needs " + std::to_string(size) + " bytes, " +
                   std::to_string(size - image.Length) + " over its " +
                   std::to_string(image.Length));
  }
  bytes.resize(static_cast<size_t>(image.Length), NoOpCode);
  return bytes;
}

Picture Expand(std::span<const uint8_t> bytes) {
  // Decoded twice, over grids filled differently: a cell that comes out the same in both was
  // written. The grids run on past the screen so that writes beyond it show.
  constexpr size_t cells = 2 * Rows * Columns;
  std::vector<uint8_t> zeros(2 * cells, 0x00), ones(2 * cells, 0xFF);
  screen::Uncrunch(bytes, zeros);
  screen::Uncrunch(bytes, ones);
  Picture out;
  out.Rows.resize(Rows);
  for (size_t i = 0; i < cells; ++i) {
    const uint8_t ch = zeros[2 * i], attr = zeros[2 * i + 1];
    if (ch != ones[2 * i] || attr != ones[2 * i + 1]) continue;
    if (i >= Rows * Columns) throw ArtError("the image writes past the screen");
    out.Rows[i / Columns][i % Columns] = {true, ch, ForeOf(attr), BackOf(attr), BlinkOf(attr)};
  }
  return out;
}

bool Shows(const Picture& art, const Picture& decoded) {
  for (int r = 0; r < Rows; ++r) {
    for (int c = 0; c < Columns; ++c) {
      const Cell want = r < static_cast<int>(art.Rows.size()) ? art.Rows[r][c] : Cell{};
      const Cell got = r < static_cast<int>(decoded.Rows.size()) ? decoded.Rows[r][c] : Cell{};
      if (want.Written != got.Written) return false;
      if (!want.Written) continue;
      if (want.Char != got.Char || want.Blink != got.Blink ||
          (want.Fore != AnyColour && want.Fore != got.Fore) ||
          (want.Back != AnyColour && want.Back != got.Back)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace cruncher
