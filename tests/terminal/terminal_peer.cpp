#include "terminal_peer.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "host/core/clock.h"
#include "host/picture/cp437.h"

namespace terminal_test {
namespace {

// Every test runs as in an xterm outside screen and tmux, whatever terminal (or none) runs
// the tests: the host chooses its colours and refuses a dumb terminal by these.
[[maybe_unused]] const bool XtermEnvironment = [] {
  // This runs while statics are initialised; a test that needs another value sets it later for its
  // own scope.
  setenv("TERM", "xterm-256color", 1);
  unsetenv("STY");
  unsetenv("TMUX");
  unsetenv("KOV0793_COLOURS");
  return true;
}();

// Called by libvterm from inside Feed; user is the peer registered in the constructor.
int OnTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* peer = static_cast<VtermPeer*>(user);
  if (prop == VTERM_PROP_ALTSCREEN) peer->AltScreen = value->boolean;
  if (prop == VTERM_PROP_CURSORVISIBLE) peer->CursorVisible = value->boolean;
  return 1;
}

// The slots go by position: the fourth is the one for terminal properties. libvterm keeps a
// pointer to this table, so it has to outlive every peer.
const VTermScreenCallbacks PeerCallbacks = {
    nullptr, nullptr, nullptr, OnTermProp, nullptr, nullptr, nullptr, nullptr,
};

// The colour is taken by value because libvterm converts it in place; the caller's copy keeps its
// index.
uint32_t RgbOfVterm(const VTermScreen* screen, VTermColor colour) {
  vterm_screen_convert_color_to_rgb(screen, &colour);
  return uint32_t(colour.rgb.red) << 16 | uint32_t(colour.rgb.green) << 8 | colour.rgb.blue;
}

// Handles code points up to U+FFFF, in one to three bytes: U+2591 becomes E2 96 91.
std::string Utf8Of(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
  return s;
}

}  // namespace

VtermPeer::VtermPeer(int rows, int columns, bool light) : Vt_(vterm_new(rows, columns)) {
  vterm_set_utf8(Vt_, 1);
  if (light) {
    VTermColor ink;
    VTermColor paper;
    vterm_color_rgb(&ink, 0, 0, 0);
    vterm_color_rgb(&paper, 255, 255, 255);
    vterm_state_set_default_colors(vterm_obtain_state(Vt_), &ink, &paper);
  }
  Screen_ = vterm_obtain_screen(Vt_);
  vterm_screen_enable_altscreen(Screen_, 1);
  // Registered before the reset, so that properties set by the reset reach the peer too. libvterm
  // holds the bare this pointer, so a peer must stay at its address.
  vterm_screen_set_callbacks(Screen_, &PeerCallbacks, this);
  vterm_screen_reset(Screen_, 1);
}

VtermPeer::~VtermPeer() {
  vterm_free(Vt_);
}

// The parser keeps its state between calls, so an escape sequence may be split over two of them.
void VtermPeer::Feed(std::string_view bytes) {
  vterm_input_write(Vt_, bytes.data(), bytes.size());
}

void VtermPeer::Resize(int rows, int columns) {
  vterm_set_size(Vt_, rows, columns);
}

VtermPeer::Cell VtermPeer::At(int row, int column) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(Screen_, VTermPos{row, column}, &cell);
  // An erased cell holds no character: it shows as a blank.
  const auto index = [](const VTermColor& colour) {
    // Gives -1 for a default or direct colour, so a test can tell a palette index from a colour
    // that merely looks the same.
    return VTERM_COLOR_IS_INDEXED(&colour) && !VTERM_COLOR_IS_DEFAULT_FG(&colour) &&
                   !VTERM_COLOR_IS_DEFAULT_BG(&colour)
               ? int(colour.indexed.idx)
               : -1;
  };
  return Cell{cell.chars[0] == 0 ? U' ' : char32_t(cell.chars[0]),
              RgbOfVterm(Screen_, cell.fg),
              RgbOfVterm(Screen_, cell.bg),
              cell.attrs.blink != 0,
              index(cell.fg),
              index(cell.bg),
              cell.attrs.bold != 0};
}

std::string VtermPeer::RowText(int row) const {
  int rows = 0;
  int columns = 0;
  vterm_get_size(Vt_, &rows, &columns);
  std::string text;
  for (int column = 0; column < columns; ++column) text += Utf8Of(At(row, column).Glyph);
  return text;
}

// Scales components from 0..63 to 0..255, rounding to the nearest: 32 gives (8160 + 31) / 63 =
// 130, where plain division would give 129.
uint32_t RgbOf(const screen::Palette& palette, int colour) {
  const int entry = screen::PaletteEntryOf(colour) * 3;
  uint32_t rgb = 0;
  for (int i = 0; i < 3; ++i) rgb = rgb << 8 | uint32_t((palette[entry + i] * 255 + 31) / 63);
  return rgb;
}

// The generator yields the same sequence for the same seed, so a failure can be repeated.
screen::Palette DistinctPalette(uint32_t seed) {
  std::mt19937 random(seed);
  screen::Palette palette{};
  for (uint8_t& component : palette) component = uint8_t(random() % 64);
  return palette;
}

::testing::AssertionResult ShowsGrid(const VtermPeer& peer, const Cells& cells,
                                     const screen::Palette& palette, int originRow,
                                     int originColumn, int rows) {
  int mismatches = 0;
  std::string report;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < screen::Columns; ++column) {
      // Two bytes a cell, the character code and then the attribute. The origin moves only the
      // place looked at on the terminal, not this offset.
      const int offset = row * screen::RowBytes + column * 2;
      const uint8_t code = cells[offset];
      const uint8_t attr = cells[offset + 1];
      const char32_t glyph = host::Cp437ToUnicode(code);
      const VtermPeer::Cell shown = peer.At(originRow + row, originColumn + column);
      // A blank shows nothing but its background, so its ink and blink may differ without counting
      // as a mismatch.
      const bool blank = glyph == U' ';
      // Attribute 0x9E, for example, wants foreground 14, background 1 and blink, which is the top
      // bit.
      const bool same =
          shown.Glyph == glyph && shown.Background == RgbOf(palette, (attr >> 4) & 7) &&
          (blank ||
           (shown.Foreground == RgbOf(palette, attr & 15) && shown.Blink == ((attr & 0x80) != 0)));
      if (same) continue;
      // Every mismatch is counted, but only the first five are described, to keep the report
      // readable.
      if (++mismatches <= 5) {
        char line[200];
        std::snprintf(line, sizeof line,
                      "\n  row %d column %d: code %u attr 0x%02X wants U+%04X fg %06X bg %06X, "
                      "shows U+%04X fg %06X bg %06X blink %d",
                      row + 1, column + 1, code, attr, unsigned(glyph), RgbOf(palette, attr & 15),
                      RgbOf(palette, (attr >> 4) & 7), unsigned(shown.Glyph), shown.Foreground,
                      shown.Background, shown.Blink);
        report += line;
      }
    }
  }
  if (mismatches == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << mismatches << " cells differ:" << report;
}

CapturedOutput::CapturedOutput() : Fd_(memfd_create("terminal-output", MFD_CLOEXEC)) {}

CapturedOutput::~CapturedOutput() {
  close(Fd_);
}

std::string CapturedOutput::Take() {
  std::string bytes;
  char buffer[65536];
  ssize_t n;
  // pread leaves the file position alone. The host writes through the same open file, and a plain
  // read would move the place where its next bytes go.
  while ((n = pread(Fd_, buffer, sizeof buffer, off_t(Offset_))) > 0) {
    bytes.append(buffer, size_t(n));
    Offset_ += size_t(n);
  }
  return bytes;
}

PipeTerminal::PipeTerminal(uint64_t minPresentIntervalUs,
                           std::optional<host::ColourDepth> colours) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    InputReadFd = fds[0];
    InputWriteFd = fds[1];
  }
  host::TerminalOptions options;
  options.InputFd = InputReadFd;
  options.OutputFd = Output.Fd();
  options.MinPresentIntervalUs = minPresentIntervalUs;
  options.Colours = colours;
  Host = host::OpenTerminalHost(options);
}

PipeTerminal::~PipeTerminal() {
  // The host goes first, while the descriptors it was given are still open.
  Host.reset();
  CloseInput();
  close(InputReadFd);
}

void PipeTerminal::Type(std::string_view bytes) {
  ASSERT_EQ(write(InputWriteFd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

void PipeTerminal::CloseInput() {
  if (InputWriteFd >= 0) close(InputWriteFd);
  // Makes a second call harmless, such as the destructor's after a test has already ended the
  // input.
  InputWriteFd = -1;
}

Pty::Pty(int rows, int columns, PtyReader reader) : Answer_(std::move(reader.CursorReport)) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  if (openpty(&Master_, &Slave_, nullptr, nullptr, &size) != 0) return;
  fcntl(Master_, F_SETFD, FD_CLOEXEC);
  static constexpr uint64_t TickUs = 5000;
  const uint64_t rate = uint64_t(reader.BytesPerSecond);
  Reader_ = std::thread([this, rate, answersStatus = reader.AnswersStatusReports,
                         answers = reader.Answers, rows, columns] {
    // The emulator answers as it reads, into the master side.
    VTerm* emulator = nullptr;
    if (answers != Answering::Fixed) {
      emulator = vterm_new(rows, columns);
      vterm_set_utf8(emulator, answers == Answering::Utf8Emulator);
      vterm_screen_reset(vterm_obtain_screen(emulator), 1);
      vterm_output_set_callback(
          emulator,
          [](const char* bytes, size_t length, void* user) {
            if (write(*static_cast<int*>(user), bytes, length) < 0) {
              // the test has closed the pty
            }
          },
          &Master_);
    }
    Reading_ = true;
    Reading_.notify_one();
    // On the thread's stack: a child forked from the test and ended by exit() has no thread
    // holding it, where a buffer on the heap would be the leak checker's find.
    char buffer[65536];
    uint64_t tickUs = 0;      // when the link last delivered
    uint64_t owedByteUs = 0;  // the share of a byte a tick's rate left over, in byte-us
    while (!Stop_) {
      // Bytes already waiting kept the link busy since the last tick, so a late tick makes up
      // for its lateness (a loaded machine must not slow the link), up to a tenth of a
      // second; time the link was idle earns nothing.
      pollfd ready{Master_, POLLIN, 0};
      const bool busy = poll(&ready, 1, 0) > 0;
      if (!busy && poll(&ready, 1, 20) <= 0) continue;
      size_t want = sizeof buffer;
      if (rate > 0) {
        static constexpr uint64_t CatchUpUs = 100'000;
        const uint64_t nowUs = host::MonotonicNowUs();
        const uint64_t sinceUs =
            busy && tickUs > 0 ? std::clamp(nowUs - tickUs, TickUs, CatchUpUs) : TickUs;
        tickUs = nowUs;
        owedByteUs += rate * sinceUs;
        want = size_t(owedByteUs / 1'000'000);
        owedByteUs %= 1'000'000;
      }
      const ssize_t n = want > 0 ? read(Master_, buffer, want) : 0;
      if (n < 0) continue;
      if (n > 0) {
        if (emulator) vterm_input_write(emulator, buffer, size_t(n));
        std::lock_guard lock(Mutex_);
        LastReadUs_ = host::MonotonicNowUs();
        const size_t from = Output_.size() >= 3 ? Output_.size() - 3 : 0;
        Output_.append(buffer, size_t(n));
        // The reports asked for are answered, as a terminal does (also when split between
        // two reads).
        for (size_t at = Output_.find("\x1b[6n", from); at != std::string::npos && !Answer_.empty();
             at = Output_.find("\x1b[6n", at + 1)) {
          if (write(Master_, Answer_.data(), Answer_.size()) < 0) break;
        }
        for (size_t at = Output_.find("\x1b[5n", from); at != std::string::npos && answersStatus;
             at = Output_.find("\x1b[5n", at + 1)) {
          if (write(Master_, "\x1b[0n", 4) < 0) break;
        }
      }
      if (rate > 0) host::SleepUntilMonotonicUs(tickUs + TickUs);
    }
    if (emulator) vterm_free(emulator);
  });
  // A thread still starting holds the allocator's locks now and then; a child forked just
  // then would inherit them taken and hang in its first allocation.
  Reading_.wait(false);
}

Pty::~Pty() {
  Stop_ = true;
  // The thread uses Master_, so it has to end before the descriptors are closed. Slave_ stays open
  // until then too, so the master sees no hang-up when a child closes its own copy.
  if (Reader_.joinable()) Reader_.join();
  close(Slave_);
  close(Master_);
}

void Pty::SetSize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  ioctl(Master_, TIOCSWINSZ, &size);
}

void Pty::AnswerCursorReports(std::string answer) {
  // The reader thread uses Answer_ under the same lock. Only requests it handles after this get
  // the new answer.
  std::lock_guard lock(Mutex_);
  Answer_ = std::move(answer);
}

void Pty::Type(std::string_view bytes) {
  ASSERT_EQ(write(Master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

std::string Pty::Output(size_t from) {
  std::lock_guard lock(Mutex_);
  // Clamped because substr throws when the start lies beyond the end.
  return Output_.substr(std::min(from, Output_.size()));
}

uint64_t Pty::LastReadUs() {
  std::lock_guard lock(Mutex_);
  return LastReadUs_;
}

std::string Pty::InputLeft() {
  termios modes{};
  tcgetattr(Slave_, &modes);
  termios raw = modes;
  cfmakeraw(&raw);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(Slave_, TCSANOW, &raw);
  std::string left;
  char buffer[4096];
  for (ssize_t n; (n = read(Slave_, buffer, sizeof buffer)) > 0;) left.append(buffer, size_t(n));
  tcsetattr(Slave_, TCSANOW, &modes);
  return left;
}

// Settled means that two copies taken 30 ms apart are equal. Output that never pauses is given up
// on after 100 rounds, about 3 seconds, and the latest copy is returned.
std::string Pty::SettledOutput() {
  std::string output = Output();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::string now = Output();
    if (now == output) break;
    output = std::move(now);
  }
  return output;
}

bool Pty::WaitForOutput(std::string_view text, int timeoutMs, size_t from) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The position from counts from the start of all output, so a test can note the size before an
  // action and skip earlier copies of the same sequence.
  while (Output().find(text, from) == std::string::npos) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The host gets bare descriptors for both directions, so the Pty must outlive it.
host::TerminalOptions OnPty(const Pty& pty, uint64_t minPresentIntervalUs) {
  host::TerminalOptions options;
  options.InputFd = pty.Slave();
  options.OutputFd = pty.Slave();
  options.MinPresentIntervalUs = minPresentIntervalUs;
  return options;
}

}  // namespace terminal_test
