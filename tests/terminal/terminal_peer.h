#pragma once
// What the terminal host's tests share: a terminal emulator (libvterm) that reads the host's
// output back as cells, the host's output caught in memory, and a pseudo-terminal. A program
// built with them runs as in an xterm outside screen and tmux (its environment says so).

#include <gtest/gtest.h>
#include <vterm.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "host/terminal/terminal.h"
#include "pc/text_mode.h"

namespace terminal_test {

using Cells = std::array<uint8_t, screen::ScreenBytes>;

// A terminal emulator fed with the host's bytes.
class VtermPeer {
 public:
  // light: a light theme's default colours (black on white), so what the host leaves in the
  // terminal's own colours shows.
  explicit VtermPeer(int rows = screen::Rows, int columns = screen::Columns, bool light = false);
  ~VtermPeer();
  VtermPeer(const VtermPeer&) = delete;
  VtermPeer& operator=(const VtermPeer&) = delete;

  void Feed(std::string_view bytes);
  void Resize(int rows, int columns);

  // The cell at a 0-based position: its first code point, colours as 0xRRGGBB, blink, and the
  // colour numbers sent (-1 for 24-bit colours and the terminal's own).
  struct Cell {
    char32_t Glyph;
    uint32_t Foreground;
    uint32_t Background;
    bool Blink;
    int ForegroundIndex = -1;
    int BackgroundIndex = -1;
    bool Bold = false;
  };
  Cell At(int row, int column) const;
  // The text of one row, code points as UTF-8.
  std::string RowText(int row) const;

  bool AltScreen = false;
  bool CursorVisible = true;

 private:
  VTerm* Vt_;
  VTermScreen* Screen_;
};

// Whether the peer shows the grid as a VGA would: every glyph, the background of every cell,
// the foreground and blink of every non-blank cell, with the grid's top left at origin; the
// grid's first `rows` rows.
::testing::AssertionResult ShowsGrid(const VtermPeer& peer, const Cells& cells,
                                     const screen::Palette& palette, int originRow = 0,
                                     int originColumn = 0, int rows = screen::Rows);

// The colour the palette gives a text colour, as 0xRRGGBB.
uint32_t RgbOf(const screen::Palette& palette, int colour);

// A palette with a different colour in every entry.
screen::Palette DistinctPalette(uint32_t seed);

// Output caught in an in-memory file: never blocks the host, read back in order.
class CapturedOutput {
 public:
  CapturedOutput();
  ~CapturedOutput();
  int Fd() const { return Fd_; }
  // What was written since the last call.
  std::string Take();

 private:
  int Fd_;
  size_t Offset_ = 0;
};

// A host on a pipe for input and captured output (80 x 25, no modes to change).
struct PipeTerminal {
  explicit PipeTerminal(uint64_t minPresentIntervalUs = 0,
                        std::optional<host::ColourDepth> colours = {});
  ~PipeTerminal();
  void Type(std::string_view bytes);
  void CloseInput();

  CapturedOutput Output;
  int InputWriteFd = -1;
  int InputReadFd = -1;
  std::unique_ptr<host::Host> Host;
};

// How a terminal answers the host's reports: with fixed bytes (CursorReport, and status as
// AnswersStatusReports says), or as an emulator reading the output does in stream order,
// the cursor report where its cursor is, showing UTF-8 or each byte as an ISO 8859-1 glyph.
enum class Answering { Fixed, Utf8Emulator, Latin1Emulator };

// How the thread that reads a pseudo-terminal stands for a terminal.
struct PtyReader {
  // At most this many bytes a second, a share every 5 ms as a slow link delivers them; 0 as
  // fast as it can.
  int BytesPerSecond = 0;
  // The answer to each cursor report asked for (ESC [6n); none when empty.
  std::string CursorReport;
  // Whether each status report asked for (ESC [5n) is answered (ESC [0n) once read.
  bool AnswersStatusReports = false;
  Answering Answers = Answering::Fixed;
};

// A pseudo-terminal of a given size; a thread reads what the slave side writes.
class Pty {
 public:
  Pty(int rows, int columns, PtyReader reader = {});
  ~Pty();
  int Slave() const { return Slave_; }
  int Master() const { return Master_; }
  void SetSize(int rows, int columns);
  void Type(std::string_view bytes);
  // From now on each cursor report asked for (ESC [6n) is answered with these bytes.
  void AnswerCursorReports(std::string answer);
  // Everything the slave side wrote so far; what it wrote from byte `from` on.
  std::string Output(size_t from = 0);
  // Everything written, once nothing more has come for a while.
  std::string SettledOutput();
  // Waits until the output from byte `from` on holds text; false after timeoutMs.
  bool WaitForOutput(std::string_view text, int timeoutMs, size_t from = 0);
  // When the last bytes were read, in host::MonotonicNowUs's microseconds (0: none yet).
  uint64_t LastReadUs();
  // What the slave side's input holds now, what a shell would read next: read out raw.
  std::string InputLeft();

 private:
  int Master_ = -1;
  int Slave_ = -1;
  std::atomic<bool> Reading_{false};
  std::atomic<bool> Stop_{false};
  std::mutex Mutex_;
  std::string Output_;
  std::string Answer_;
  uint64_t LastReadUs_ = 0;
  std::thread Reader_;
};

// A host's options for the pty's slave side as its terminal.
host::TerminalOptions OnPty(
    const Pty& pty, uint64_t minPresentIntervalUs = host::TerminalOptions{}.MinPresentIntervalUs);

}  // namespace terminal_test
