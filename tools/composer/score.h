#pragma once
// A module's readable source: its samples as synthesis recipes, its patterns as tracker rows
// and its order list. One statement a line; blank lines and lines starting with # are skipped.
//
//   title "TEXT"                       at most 20 characters
//   sample N "NAME" WAVE key=value...  N is 1 to 31; the name at most 22 characters; indented
//       key=value...                   lines go on with the sample above
//   pattern NAME                       starts a pattern; its rows follow
//   RR  CELL | CELL | CELL | CELL      row 00 to 63 (rows go up; rows left out stay empty),
//                                      one cell a channel: NOTE SAMPLE EFFECT, or blank
//   order NAME...                      the positions; several order lines add up
//
// A cell is "C-2 01 A04": the note C-1 to B-3 (--- for none), the sample as two decimal
// digits (.. for none), the effect and its parameter as three hex digits (... for none).
// Patterns are numbered as they are defined, and each must be played somewhere in the order.
//
// Waves: drum (a one-shot) and saw, square, pulse, triangle, sine (periodic and looped). The
// keys are the fields of SampleRecipe below, in lower case; natural takes a note name.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace composer {

constexpr int SampleSlots = 31;
constexpr int Channels = 4;
constexpr int PatternRows = 64;
constexpr int MaxOrders = 128;

// A mistake in a score, with the line it was found on.
class ScoreError : public std::runtime_error {
 public:
  ScoreError(int line, const std::string& message);
  int Line() const { return line_; }
  const std::string& Message() const { return message_; }

 private:
  int line_;
  std::string message_;
};

enum class Wave { Drum, Saw, Square, Pulse, Triangle, Sine };

// How one sample is synthesised. Drums are one-shots; the other waves are periodic and loop.
struct SampleRecipe {
  int number = 0;  // 1 to 31
  std::string name;
  Wave wave = Wave::Drum;
  double volume = 64;       // default volume, 0 to 64
  double finetune = 0;      // -8 to 7
  int naturalPeriod = 428;  // the note at which the sample plays at the rate it was built for
  // Drums: a pitch-swept sine plus filtered noise, each with its own decay.
  double length = 0;  // samples
  double tone = 0;    // levels of the two parts
  double noise = 0;
  double pitch = 0;  // Hz at the start of the sweep
  double drop = 0;   // Hz the sweep falls towards
  double sweep = 0;  // seconds, time constant of the fall; 0 holds the pitch
  double toneDecay = 0.1;
  double noiseDecay = 0.1;
  double highpass = 0;  // Hz, 0 for none
  double lowpass = 0;
  // Periodic waves: band-limited by building every cycle from its harmonics.
  double cycle = 32;      // samples per cycle
  double harmonics = 0;   // highest harmonic, 0 for all below the Nyquist limit
  double width = 0.5;     // pulse duty cycle
  double pwm = 0;         // duty cycle swing over one pass of the loop
  double detune = 0;      // extra cycles a second oscillator makes over the loop
  double loop = 1;        // cycles in the loop
  double head = 0;        // cycles played once before the loop
  double headLevel = 1;   // level at the start of the head; the loop is at 1
  double cutoff = 0;      // harmonic number of the low-pass corner, 0 for none
  double headCutoff = 0;  // corner at the start of the head, 0 for the loop's
};

struct Cell {
  int period = 0;  // 0: no note
  int sample = 0;  // 0: none
  int effect = 0;
  int param = 0;
};

using Row = std::array<Cell, Channels>;

struct Pattern {
  std::string name;
  int line = 0;
  std::array<Row, PatternRows> rows{};
};

struct Score {
  std::string title;
  std::vector<SampleRecipe> samples;
  std::vector<Pattern> patterns;  // numbered in the order they are defined
  std::vector<int> order;         // pattern numbers
};

// Reads a score; throws ScoreError for anything it cannot take.
Score ParseScore(std::string_view text);

// The ProTracker period of a note name such as "C-2" or "F#3", or 0 when it is not one.
int NotePeriod(std::string_view note);

}  // namespace composer
