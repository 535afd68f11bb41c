/*
 * Reads the text of a score line by line into a Score, and throws a ScoreError with the line
 * number at the first mistake. A line starting with a digit is a row of the latest pattern, an
 * indented line with an equals sign carries on the open sample, and anything else starts with a
 * keyword. What can be judged only with the whole text in hand, such as whether a used sample
 * exists or a pattern is played, waits until the last line is read. Tokens are views into the
 * text, which must stay alive during the parse.
 */
#include "score.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

namespace composer {

// what() carries the line number in its text, while the line and the bare message are kept apart
// for callers that print a prefix of their own.
ScoreError::ScoreError(int line, const std::string& message)
    : std::runtime_error("line " + std::to_string(line) + ": " + message),
      line_(line),
      message_(message) {}

namespace {

// These two limits match the widths that BuildModule writes, so no accepted name is cut there.
constexpr int TitleLength = 20;
constexpr int SampleNameLength = 22;

// ProTracker's periods for finetune 0, C-1 to B-3.
constexpr std::array<int, 36> Periods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453, 428, 404, 381, 360, 339, 320,
    302, 285, 269, 254, 240, 226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};

// Which waves a parameter may be given for; Periodic stands for all but the drum.
enum class Applies { Any, Drum, Periodic };

// One row of the table that drives ReadParameter. Both bounds are inclusive. The recipe's numbers
// are all doubles, so whole marks those that must have no fraction.
struct Parameter {
  std::string_view key;
  double SampleRecipe::*field;
  double low;
  double high;
  bool whole;
  Applies applies;
};

// Stands in where one value has no useful limit of its own; CheckRecipe bounds loop and head
// together with the cycle.
constexpr double Huge = 1e9;

// Keep the array size in step with the entries: a spare one would have an empty key and a null
// field, and a token such as =C-2 would match it.
const std::array<Parameter, 23> Parameters = {{
    {"volume", &SampleRecipe::volume, 0, 64, true, Applies::Any},
    {"finetune", &SampleRecipe::finetune, -8, 7, true, Applies::Any},
    {"length", &SampleRecipe::length, 2, 131070, true, Applies::Drum},
    {"tone", &SampleRecipe::tone, 0, 16, false, Applies::Drum},
    {"noise", &SampleRecipe::noise, 0, 16, false, Applies::Drum},
    {"pitch", &SampleRecipe::pitch, 0, 20000, false, Applies::Drum},
    {"drop", &SampleRecipe::drop, 0, 20000, false, Applies::Drum},
    {"sweep", &SampleRecipe::sweep, 0, 10, false, Applies::Drum},
    {"tonedecay", &SampleRecipe::toneDecay, 0.0001, 100, false, Applies::Drum},
    {"noisedecay", &SampleRecipe::noiseDecay, 0.0001, 100, false, Applies::Drum},
    {"highpass", &SampleRecipe::highpass, 0, 20000, false, Applies::Drum},
    {"lowpass", &SampleRecipe::lowpass, 0, 20000, false, Applies::Drum},
    {"cycle", &SampleRecipe::cycle, 4, 4096, true, Applies::Periodic},
    {"harmonics", &SampleRecipe::harmonics, 0, 2047, true, Applies::Periodic},
    {"width", &SampleRecipe::width, 0.01, 0.99, false, Applies::Periodic},
    {"pwm", &SampleRecipe::pwm, 0, 0.49, false, Applies::Periodic},
    {"detune", &SampleRecipe::detune, 0, 64, true, Applies::Periodic},
    {"loop", &SampleRecipe::loop, 1, Huge, true, Applies::Periodic},
    {"head", &SampleRecipe::head, 0, Huge, true, Applies::Periodic},
    {"headlevel", &SampleRecipe::headLevel, 0, 16, false, Applies::Periodic},
    {"cutoff", &SampleRecipe::cutoff, 0, 2047, false, Applies::Periodic},
    {"headcutoff", &SampleRecipe::headCutoff, 0, 2047, false, Applies::Periodic},
    {"natural", nullptr, 0, 0, false, Applies::Any},  // a note name, read apart
}};

const std::map<std::string_view, Wave> Waves = {
    {"drum", Wave::Drum},   {"saw", Wave::Saw},   {"square", Wave::Square},
    {"pulse", Wave::Pulse}, {"sine", Wave::Sine}, {"triangle", Wave::Triangle},
};

std::string Quote(std::string_view s) {
  return "'" + std::string(s) + "'";
}

// Counting the carriage return as a blank lets files with CRLF line ends parse the same.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Splits at blanks; a token in double quotes may hold blanks and keeps its quotes.
std::vector<std::string_view> Tokens(std::string_view s, int line) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < s.size()) {
    if (IsSpace(s[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    // A quote counts only at the start of a token. Text straight after the closing quote becomes a
    // token of its own.
    if (s[i] == '"') {
      end = s.find('"', i + 1);
      if (end == std::string_view::npos) throw ScoreError(line, "unclosed quote");
      ++end;
    } else {
      while (end < s.size() && !IsSpace(s[end])) ++end;
    }
    tokens.push_back(s.substr(i, end - i));
    i = end;
  }
  return tokens;
}

// The whole of s must be digits, with at most a leading minus. Empty text, a plus sign, stray
// characters and overflow all give nullopt; ranges are left to the caller.
std::optional<int> Whole(std::string_view s, int base = 10) {
  int value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  if (error != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<double> Number(std::string_view s) {
  double value = 0;
  auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars accepts inf and nan. A nan would slip through the range test in ReadParameter,
  // since both of its comparisons are false.
  if (error != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string Unquote(std::string_view token, size_t limit, std::string_view what, int line) {
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') {
    throw ScoreError(line, std::string(what) + " must be in double quotes");
  }
  std::string_view text = token.substr(1, token.size() - 2);
  if (text.size() > limit) {
    throw ScoreError(
        line, std::string(what) + " is longer than " + std::to_string(limit) + " characters");
  }
  for (char c : text) {
    // Where char is signed, bytes above 127 are negative and fail the first test; where it is
    // unsigned they fail the second.
    if (c < 32 || c > 126) throw ScoreError(line, std::string(what) + " must be plain ASCII");
  }
  return std::string(text);
}

// Finds the key in Parameters and stores the value through the member pointer. The wave must
// already be set, because it decides which keys apply. A key given twice keeps its last value.
void ReadParameter(SampleRecipe& recipe, std::string_view token, int line) {
  size_t equals = token.find('=');
  if (equals == std::string_view::npos) {
    throw ScoreError(line, "expected key=value, found " + Quote(token));
  }
  std::string_view key = token.substr(0, equals);
  std::string_view value = token.substr(equals + 1);
  auto parameter = std::find_if(Parameters.begin(), Parameters.end(),
                                [&](const Parameter& p) { return p.key == key; });
  if (parameter == Parameters.end()) {
    throw ScoreError(line, "unknown sample parameter " + Quote(key));
  }
  bool drum = recipe.wave == Wave::Drum;
  if ((parameter->applies == Applies::Drum && !drum) ||
      (parameter->applies == Applies::Periodic && drum)) {
    throw ScoreError(line, "parameter " + Quote(key) + " does not apply to this wave");
  }
  // Only natural has no field. It takes a note such as C-2 and skips the number and range checks
  // below.
  if (parameter->field == nullptr) {
    recipe.naturalPeriod = NotePeriod(value);
    if (recipe.naturalPeriod == 0) throw ScoreError(line, "unknown note " + Quote(value));
    return;
  }
  std::optional<double> number = Number(value);
  if (!number || (parameter->whole && *number != std::floor(*number))) {
    throw ScoreError(line, Quote(key) + " needs " +
                               (parameter->whole ? "a whole number" : "a number") + ", found " +
                               Quote(value));
  }
  if (*number < parameter->low || *number > parameter->high) {
    throw ScoreError(line, Quote(key) + " is out of range");
  }
  recipe.*(parameter->field) = *number;
}

// Checks that involve several parameters, so it can run only once the sample's last continuation
// line has been read.
void CheckRecipe(const SampleRecipe& recipe, int line) {
  if (recipe.wave == Wave::Drum) {
    // ReadParameter lets no length below 2 through, so zero means that none was given.
    if (recipe.length == 0) throw ScoreError(line, "a drum needs a length");
    if (recipe.tone == 0 && recipe.noise == 0) {
      throw ScoreError(line, "a drum needs a tone or noise level");
    }
    return;
  }
  // An even cycle makes any number of cycles an even number of samples, which suits a module
  // header that counts in two-byte words.
  if (static_cast<int>(recipe.cycle) % 2 != 0) throw ScoreError(line, "cycle must be even");
  // A cycle of n samples can carry only harmonics below n/2 without aliasing: a cycle of 32 allows
  // up to 15.
  if (recipe.harmonics >= recipe.cycle / 2) {
    throw ScoreError(line, "harmonics must stay below half the cycle");
  }
  // 131070 bytes are 65535 words, the most a 16-bit length can hold. With a cycle of 32, head 4094
  // and loop 1 give 131040 and pass; head 4095 gives 131072 and fails.
  if ((recipe.head + recipe.loop) * recipe.cycle > 131070) {
    throw ScoreError(line, "sample is longer than 131070 samples");
  }
}

SampleRecipe ReadSample(const std::vector<std::string_view>& tokens, int line) {
  if (tokens.size() < 4)
    throw ScoreError(line, "expected: sample NUMBER \"NAME\" WAVE key=value...");
  SampleRecipe recipe;
  std::optional<int> number = Whole(tokens[1]);
  if (!number || *number < 1 || *number > SampleSlots) {
    throw ScoreError(line, "sample number must be 1 to 31, found " + Quote(tokens[1]));
  }
  recipe.number = *number;
  recipe.name = Unquote(tokens[2], SampleNameLength, "sample name", line);
  auto wave = Waves.find(tokens[3]);
  if (wave == Waves.end()) throw ScoreError(line, "unknown wave " + Quote(tokens[3]));
  recipe.wave = wave->second;
  // Parameters on this line are optional, since indented lines may add more. CheckRecipe is
  // therefore left to ParseScore.
  for (size_t i = 4; i < tokens.size(); ++i) ReadParameter(recipe, tokens[i], line);
  return recipe;
}

bool IsHex(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c));
  });
}

// Reads one channel's part of a row. Blank text gives the default cell, and the placeholders ---,
// .. and ... leave their fields at the default as well.
Cell ReadCell(std::string_view text, int line, int channel) {
  Cell cell;
  std::vector<std::string_view> tokens = Tokens(text, line);
  if (tokens.empty()) return cell;
  std::string where = "channel " + std::to_string(channel + 1) + ": ";
  if (tokens.size() != 3) {
    throw ScoreError(line, where + "expected NOTE SAMPLE EFFECT such as 'C-2 01 A04', found " +
                               Quote(Trim(text)));
  }
  if (tokens[0] != "---") {
    cell.period = NotePeriod(tokens[0]);
    if (cell.period == 0) {
      throw ScoreError(line, where + "unknown note " + Quote(tokens[0]) + " (C-1 to B-3 or ---)");
    }
  }
  if (tokens[1] != "..") {
    std::optional<int> sample = Whole(tokens[1]);
    // The length test insists on two digits, so 1 is refused and 01 accepted.
    if (tokens[1].size() != 2 || !sample || *sample < 1 || *sample > SampleSlots) {
      throw ScoreError(line, where + "sample must be 01 to 31 or .., found " + Quote(tokens[1]));
    }
    cell.sample = *sample;
  }
  if (tokens[2] != "...") {
    // The hex test is what allows the two results below to be used unchecked. Whole takes a minus
    // sign, so A-4 would otherwise pass with a parameter of -4.
    if (tokens[2].size() != 3 || !IsHex(tokens[2])) {
      throw ScoreError(line,
                       where + "effect must be three hex digits or ..., found " + Quote(tokens[2]));
    }
    // The first digit is the effect and the other two its parameter: A04 gives 10 and 4. They thus
    // fit the 4 and 8 bits that BuildModule packs them into.
    cell.effect = *Whole(tokens[2].substr(0, 1), 16);
    cell.param = *Whole(tokens[2].substr(1), 16);
  }
  return cell;
}

// A sample number used in a row and where, kept so that it can be checked after all samples are
// known.
struct RowUse {
  int line;
  int sample;
};

// Reads one row into the pattern. Rows may be skipped and keep their default cells, but must go
// up, so a repeated row is an error too.
void ReadRow(Pattern& pattern, int& lastRow, std::string_view text, int line,
             std::vector<RowUse>& uses) {
  size_t bar = text.find('|');
  // The number ends at the first blank or bar, whichever comes first. So 00|b|c|d is a row whose
  // first channel is empty, as the bar stays in the rest of the text.
  size_t split = std::min(text.find_first_of(" \t"), bar);
  std::optional<int> row = Whole(Trim(text.substr(0, split)));
  if (!row || *row < 0 || *row >= PatternRows) {
    throw ScoreError(line, "row number must be 00 to 63");
  }
  if (*row <= lastRow)
    throw ScoreError(line, "rows must go up: row " + std::to_string(*row) + " comes after row " +
                               std::to_string(lastRow));
  lastRow = *row;
  std::string_view rest = split == std::string_view::npos ? std::string_view() : text.substr(split);
  std::vector<std::string_view> cells;
  size_t start = 0;
  while (true) {
    size_t next = rest.find('|', start);
    cells.push_back(rest.substr(start, next == std::string_view::npos ? next : next - start));
    if (next == std::string_view::npos) break;
    start = next + 1;
  }
  if (cells.size() != Channels) {
    throw ScoreError(
        line, "a row needs 4 channels separated by |, found " + std::to_string(cells.size()));
  }
  for (int channel = 0; channel < Channels; ++channel) {
    Cell cell = ReadCell(cells[channel], line, channel);
    if (cell.sample != 0) uses.push_back({line, cell.sample});
    pattern.rows[*row][channel] = cell;
  }
}

}  // namespace

// Returns 0 for anything but a note from C-1 to B-3; no real period is 0, so callers use it as the
// error value.
int NotePeriod(std::string_view note) {
  static constexpr std::array<std::string_view, 12> Names = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                             "F#", "G-", "G#", "A-", "A#", "B-"};
  if (note.size() != 3 || note[2] < '1' || note[2] > '3') return 0;
  auto name = std::find(Names.begin(), Names.end(), note.substr(0, 2));
  if (name == Names.end()) return 0;
  // Twelve notes to an octave: A-2 is 1 * 12 + 9 = 21, which gives 254.
  return Periods[(note[2] - '1') * 12 + (name - Names.begin())];
}

Score ParseScore(std::string_view text) {
  Score score;
  // The transparent comparison lets patterns be looked up by a string_view without building a
  // string.
  std::map<std::string, int, std::less<>> patternNumbers;
  std::vector<std::pair<int, std::string_view>> orderNames;  // line, name
  std::vector<RowUse> uses;
  bool inPattern = false;
  int lastRow = -1;
  int sampleLine = 0;  // the open sample statement, which indented lines continue
  // Checks the open sample, if there is one. It looks at the last sample in the list, so it must
  // run before another is added.
  auto closeSample = [&] {
    if (sampleLine != 0) CheckRecipe(score.samples.back(), sampleLine);
    sampleLine = 0;
  };
  int line = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(start, end - start);
    std::string_view content = Trim(raw);
    start = end + 1;
    ++line;
    // Skipped before closeSample, so blank lines and comments may stand between a sample and its
    // continuation lines. A # further along is left alone, as notes such as C#2 need it.
    if (content.empty() || content.front() == '#') continue;
    if (sampleLine != 0 && IsSpace(raw.front()) && content.find('=') != std::string_view::npos) {
      for (std::string_view token : Tokens(content, line)) {
        ReadParameter(score.samples.back(), token, line);
      }
      continue;
    }
    // Anything that gets here ends the open sample; an error in its recipe is reported at the line
    // of the sample statement.
    closeSample();
    if (std::isdigit(static_cast<unsigned char>(content.front()))) {
      // The flag is not cleared again, so after other statements rows still go to the latest
      // pattern.
      if (!inPattern) throw ScoreError(line, "row outside a pattern");
      ReadRow(score.patterns.back(), lastRow, content, line, uses);
      continue;
    }
    std::vector<std::string_view> tokens = Tokens(content, line);
    std::string_view keyword = tokens[0];
    if (keyword == "title") {
      if (tokens.size() != 2) throw ScoreError(line, "expected: title \"TEXT\"");
      score.title = Unquote(tokens[1], TitleLength, "title", line);
    } else if (keyword == "sample") {
      SampleRecipe recipe = ReadSample(tokens, line);
      for (const SampleRecipe& other : score.samples) {
        if (other.number == recipe.number) {
          throw ScoreError(line, "sample " + std::to_string(recipe.number) + " is defined twice");
        }
      }
      score.samples.push_back(recipe);
      sampleLine = line;
    } else if (keyword == "pattern") {
      if (tokens.size() != 2) throw ScoreError(line, "expected: pattern NAME");
      if (patternNumbers.contains(tokens[1])) {
        throw ScoreError(line, "pattern " + Quote(tokens[1]) + " is defined twice");
      }
      // The number is the index the pattern is about to get, so this must come before the
      // push_back.
      patternNumbers.emplace(std::string(tokens[1]), static_cast<int>(score.patterns.size()));
      score.patterns.push_back({std::string(tokens[1]), line, {}});
      inPattern = true;
      // Lets row 0 pass the test for rising numbers in the new pattern.
      lastRow = -1;
    } else if (keyword == "order") {
      // Several order lines add up to one list; each name keeps its line for the errors below.
      for (size_t i = 1; i < tokens.size(); ++i) orderNames.emplace_back(line, tokens[i]);
    } else {
      throw ScoreError(line, "unknown keyword " + Quote(keyword));
    }
  }

  // The text may end with a sample still open.
  closeSample();
  // Left until now because a sample may be defined after the patterns that use it.
  for (const RowUse& use : uses) {
    bool defined = std::any_of(score.samples.begin(), score.samples.end(),
                               [&](const SampleRecipe& s) { return s.number == use.sample; });
    if (!defined) {
      throw ScoreError(use.line, "sample " + std::to_string(use.sample) + " is not defined");
    }
  }
  if (orderNames.empty()) throw ScoreError(std::max(line, 1), "the score has no order list");
  if (orderNames.size() > MaxOrders) {
    // Points at the line holding the first name too many.
    throw ScoreError(orderNames[MaxOrders].first, "the order list is longer than 128 positions");
  }
  std::vector<bool> played(score.patterns.size(), false);
  for (auto [orderLine, name] : orderNames) {
    auto found = patternNumbers.find(name);
    if (found == patternNumbers.end()) {
      throw ScoreError(orderLine, "order names unknown pattern " + Quote(name));
    }
    score.order.push_back(found->second);
    played[found->second] = true;
  }
  // An unplayed pattern is an error, not just waste: BuildModule sizes the module by the highest
  // pattern in the order, yet writes all of them.
  for (size_t i = 0; i < played.size(); ++i) {
    if (!played[i]) {
      throw ScoreError(score.patterns[i].line,
                       "pattern " + Quote(score.patterns[i].name) + " is never played");
    }
  }
  return score;
}

}  // namespace composer
