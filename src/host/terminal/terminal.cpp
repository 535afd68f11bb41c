#include "host/terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/core/clock.h"
#include "host/core/host_core.h"
#include "host/core/posix_files.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_kind.h"
#include "host/terminal/terminal_modes.h"
#include "host/terminal/terminal_output.h"
#include "host/terminal/terminal_pacing.h"
#include "host/terminal/terminal_probe.h"
#include "host/terminal/terminal_writer.h"

namespace host {
namespace {

using namespace terminal;

// The Linux console's palette back to its own, and its font mapping back to the usual one.
constexpr std::string_view ConsolePaletteReset = "\x1b]R";
constexpr std::string_view ConsoleFontEnter = "\x1b[11m";
constexpr std::string_view ConsoleFontRestore = "\x1b[10m";
constexpr std::string_view ConsolePaletteAndFontRestore = "\x1b]R\x1b[10m";
constexpr std::string_view ConsoleBell = "\x1b[10m\a\x1b[11m";

// A terminal answers the probe at once; one that does not in this long is taken to show
// UTF-8. Its status answer follows its cursor reports, or it does not answer them.
constexpr uint64_t GlyphProbeTimeoutUs = 300'000;
constexpr uint64_t ProbeStatusAfterReportsUs = 100'000;

// After each frame a status report is asked for (ESC [5n), paced by StatusPacer.
constexpr std::string_view StatusQuery = "\x1b[5n";

// How long the last frame may take to reach the terminal at the end, before the modes are
// put back anyway.
constexpr uint64_t FinalFrameUs = 2'000'000;

struct TerminalState {
  TerminalOptions Options{};
  int BreakSignalsTaken = 0;
  bool InputEnded = false;
  bool EndReported = false;
  bool Held = false;  // the newest screen waits for NextWriteUs or for the terminal
  uint64_t NextWriteUs = 0;
  StatusPacer Pacer{};
  std::string_view BellBytes = "\a";
  bool Restored = false;
};

class TerminalHost final : public CoreHost {
 public:
  // No pixels, and the terminal's own pace: its link, not a retrace, sets it.
  explicit TerminalHost(const TerminalOptions& options) : CoreHost(false, false) {
    State_.Options = options;
    Output_.Open(options.OutputFd);
  }
  ~TerminalHost() override { Restore(""); }

  // A screen the terminal has not taken yet still counts as new: a program polling for keys
  // goes on presenting rather than wait for one.
  bool Present(std::span<const uint8_t, screen::ScreenBytes> cells,
               const screen::Palette& palette) override {
    return CoreHost::Present(cells, palette) || (State_.Held && !Core_.Stopped());
  }

  // A terminal that is gone ends the program at once, also behind keys typed before.
  bool BreakWaiting() override {
    return CoreHost::BreakWaiting() || (Gone() && !State_.EndReported);
  }

  uint64_t NowUs() override { return MonotonicNowUs(); }

  Files& FileAccess() override { return PosixFiles(); }

  friend std::unique_ptr<Host> host::OpenTerminalHost(const TerminalOptions& options);

  void Restore(std::string_view reportLine) override {
    if (State_.Restored) return;
    if (!Output_.Failed()) SendLastScreen();
    State_.Restored = true;
    Output_.Stop();
    Core_.Stop();
    Modes_.RestoreNow();
    Modes_.UninstallHandlers();
    if (!reportLine.empty()) WriteAll(STDERR_FILENO, std::string(reportLine) + "\n");
  }

 private:
  void Send(std::string_view bytes) { Output_.Send(bytes); }

  // Starts the frame that brings the terminal to the newest screen, once the terminal has
  // taken the one before: the newest screen replaces any in between, and the diff starts from
  // what the terminal will show.
  void Draw() {
    if (!Screen_.GridFits()) {
      State_.Held = false;  // the whole grid is drawn once it fits
      return;
    }
    const uint64_t now = MonotonicNowUs();
    if (!State_.Pacer.MayWrite(now)) {
      State_.Held = true;
      return;
    }
    if (!Output_.SendPending()) {
      State_.Held = true;
      return;
    }
    const std::string_view frame = Screen_.TakeFrame(State_.Pacer.PieceBytes());
    // A screen written in pieces goes on with the next piece as soon as the terminal has read
    // this one; the interval starts once it is all written.
    State_.Held = !Screen_.WantedScreenShown();
    Send(frame);
    if (State_.Pacer.AsksStatus() && !frame.empty()) {
      Send(StatusQuery);
      State_.Pacer.FrameWritten(frame.size() + StatusQuery.size(), now);
    }
    Modes_.SetStatusAnswerOwed(State_.Pacer.AnswerOwed());
    State_.NextWriteUs = State_.Held ? now : now + State_.Options.MinPresentIntervalUs;
  }

  // Decodes what the terminal sent: keys, and the status answers the pacer waits for (their
  // number is returned).
  int TakeInput() {
    char bytes[4096];  // what a terminal's input buffer holds (4 KiB on Linux)
    const ssize_t n = read(State_.Options.InputFd, bytes, sizeof bytes);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
      State_.InputEnded = true;  // end of file, or the terminal hung up
      return 0;
    }
    if (n < 0) return 0;
    const uint64_t now = MonotonicNowUs();
    Keys_.Decode(std::string_view(bytes, size_t(n)), now);
    const int answers = Keys_.TakeStatusAnswers();
    for (int i = 0; i < answers; ++i) State_.Pacer.AnswerArrived(now);
    Modes_.SetStatusAnswerOwed(State_.Pacer.AnswerOwed());
    return answers;
  }

  // Waits for input until untilUs and takes it in: false when the time is up or input ended.
  bool AwaitInput(uint64_t untilUs, int* answers = nullptr) {
    const uint64_t now = MonotonicNowUs();
    if (now >= untilUs || State_.InputEnded) return false;
    pollfd in{State_.Options.InputFd, POLLIN, 0};
    if (poll(&in, 1, int((untilUs - now + 999) / 1000)) <= 0) return true;
    const int taken = TakeInput();
    if (answers) *answers += taken;
    return true;
  }

  // Reads the terminal's size, centres the grid on it and repaints (or asks for more room).
  void Relayout() {
    winsize size{};
    int columns = screen::Columns;
    int rows = screen::Rows;
    if ((ioctl(State_.Options.OutputFd, TIOCGWINSZ, &size) == 0 ||
         ioctl(State_.Options.InputFd, TIOCGWINSZ, &size) == 0) &&
        size.ws_col > 0 && size.ws_row > 0) {
      columns = size.ws_col;
      rows = size.ws_row;
    }
    if (!Screen_.LayOut(columns, rows)) {
      Send(Screen_.NoticeBytes());
    } else if (Screen_.HaveWantedScreen()) {
      Draw();
    }
  }

  void ServiceSignals() {
    const Relayouts taken = Modes_.TakeRelayouts();
    if (!taken.Resumed && !taken.Resized) return;
    if (taken.Resumed) {
      // What was left of a frame went to the shell's screen or nowhere: all is drawn again.
      Output_.Forget();
      State_.Pacer.Forget();
      Modes_.SetStatusAnswerOwed(false);
      if (!Modes_.Apply()) Output_.Fail();
    }
    Relayout();
  }

  // The newest screen goes out when its time has come and the terminal has taken the last.
  void SendDue(uint64_t now) {
    Output_.SendPending();
    if (State_.Held && now >= State_.NextWriteUs) Draw();
  }

  // When the newest screen can go out at the earliest: its interval, or the status deadline.
  uint64_t NextDrawUs() {
    return State_.Pacer.AnswerOwed() ? std::max(State_.NextWriteUs, State_.Pacer.DeadlineUs())
                                     : State_.NextWriteUs;
  }

  // Waits up to waitUs for input, room on the output or a signal, and takes in what came.
  void PumpInput(uint64_t waitUs) {
    pollfd fds[3] = {{State_.InputEnded ? -1 : State_.Options.InputFd, POLLIN, 0},
                     {Modes_.WakeFd(), POLLIN, 0},
                     {Output_.Idle() ? -1 : Output_.Fd(), POLLOUT, 0}};
    const timespec timeout{time_t(waitUs / 1'000'000), long(waitUs % 1'000'000) * 1000};
    if (ppoll(fds, 3, &timeout, nullptr) <= 0) return;
    if (fds[1].revents & POLLIN) Modes_.DrainWake();
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) TakeInput();
    if (fds[0].revents & POLLNVAL) State_.InputEnded = true;
    if (fds[2].revents & POLLOUT) Output_.SendPending();
  }

  // The last screen, shown whole before the terminal is put back (the final clear on a
  // terminal without an alternate screen), and the last status answer taken in: waits a
  // bounded time for a slow terminal.
  void SendLastScreen() {
    const uint64_t until = MonotonicNowUs() + FinalFrameUs;
    if (!Output_.Drain(until)) return;
    if (Screen_.GridFits() && Screen_.HaveWantedScreen()) {
      if (!Screen_.WantedScreenShown()) Send(Screen_.TakeFrame());
      Send(Screen_.CursorBelowText());
      Output_.Drain(until);
    }
    // An answer still to come would land in the shell's input once the modes are back.
    while (State_.Pacer.AnswerOwed() && AwaitInput(until)) {
    }
  }

  // The probe, asked and read: the columns the test glyph took (1 on a UTF-8 terminal, 2 where
  // each byte is a glyph; 0 when no answer came) and whether a status answer followed. Keys
  // typed meanwhile stay queued for the program, a key that looks like a report among them.
  struct ProbeResult {
    int Columns = 0;
    bool AnswersStatus = false;
  };

  ProbeResult ProbeGlyph() {
    ProbeResult result;
    winsize size{};
    const int rows = ioctl(State_.Options.OutputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0
                         ? size.ws_row
                         : 25;
    const int row = GlyphProbeRow(rows);
    if (!WriteAll(State_.Options.OutputFd, GlyphProbeBytes(row))) return result;
    GlyphProbeAnswer answer(row);
    Keys_.ExpectCursorReports(&answer);
    uint64_t until = MonotonicNowUs() + GlyphProbeTimeoutUs;
    int answers = 0;
    for (uint64_t now = MonotonicNowUs(); AwaitInput(until, &answers); now = MonotonicNowUs()) {
      if (answer.Columns() == 0) continue;
      if (answers > 0) break;
      until = std::min(until, now + ProbeStatusAfterReportsUs);
    }
    Keys_.ExpectCursorReports(nullptr);
    result.Columns = answer.Columns();
    result.AnswersStatus = answers > 0 && result.Columns > 0;
    return result;
  }

  // Sets the glyphs the terminal shows: false, with the reason, when it shows neither.
  bool ChooseGlyphs(GlyphEncoding& glyphs, std::string& refusal, bool isTerminal,
                    const Environment& environment) {
    glyphs = GlyphEncoding::Utf8;
    if (State_.Options.Glyphs) {
      glyphs = *State_.Options.Glyphs;
      return true;
    }
    if (!isTerminal || !isatty(State_.Options.InputFd)) return true;
    const ProbeResult probe = ProbeGlyph();
    State_.Pacer = StatusPacer(probe.AnswersStatus);
    glyphs = GlyphsOf(environment, probe.Columns, refusal);
    return refusal.empty();
  }

  TerminalState State_{};
  TerminalWriter Output_{};
  TerminalOutput Screen_{};
  // Keys go straight into the core's queue as they are decoded.
  TerminalKeys Keys_{[this](const Key& key) { Core_.QueueKey(key); }};
  TerminalModes Modes_{};

  bool Gone() const { return State_.InputEnded || Output_.Failed(); }

  // What came in and what is due out: signals, a held screen, keys into the core's queue.
  void Service() {
    ServiceSignals();
    const uint64_t now = MonotonicNowUs();
    SendDue(now);
    if (Keys_.DeadlineUs() != 0 && now >= Keys_.DeadlineUs()) Keys_.ResolveHeld();
    for (; Modes_.BreakSignalCount() > State_.BreakSignalsTaken; ++State_.BreakSignalsTaken)
      Core_.QueueKey(Key{0, 0, true});
    // A terminal that is gone ends the program like a closed window, once, after its keys.
    if (Gone() && !State_.EndReported && Core_.Keys().Empty()) {
      State_.EndReported = true;
      Core_.QueueKey(Key{0, 0, true});
    }
  }

  void TakeEvents() override {
    PumpInput(0);
    Service();
  }

  void WaitForEvent(uint64_t deadlineUs) override {
    for (;;) {
      const uint64_t now = MonotonicNowUs();
      if (now >= deadlineUs) return;
      uint64_t wakeUs = deadlineUs;
      if (State_.Held && Output_.Idle()) wakeUs = std::min(wakeUs, NextDrawUs());
      if (Keys_.DeadlineUs() != 0) wakeUs = std::min(wakeUs, Keys_.DeadlineUs());
      PumpInput(wakeUs > now ? wakeUs - now : 0);
      Service();
      if (!Core_.Keys().Empty()) return;
    }
  }

  void NapUntil(uint64_t deadlineUs) override { SleepUntil(deadlineUs); }

  // Sends what the terminal takes while it waits, but wakes for the deadline itself.
  void SleepUntil(uint64_t deadlineUs) override {
    for (;;) {
      ServiceSignals();
      const uint64_t now = MonotonicNowUs();
      SendDue(now);
      if (State_.Restored) break;
      const bool awaitingAnswer = State_.Held && State_.Pacer.AnswerOwed();
      if (Output_.Idle() && !awaitingAnswer) {
        if (!State_.Held || State_.NextWriteUs >= deadlineUs) break;
        SleepUntilMonotonicUs(State_.NextWriteUs);
        continue;
      }
      // The clock's own sleep keeps the deadline exact; this wait stops short of it.
      constexpr uint64_t ClockSleepUs = 1000;
      const uint64_t wakeUs =
          awaitingAnswer ? std::min(deadlineUs, NextDrawUs() + ClockSleepUs) : deadlineUs;
      if (wakeUs <= now + ClockSleepUs) break;
      // Room on the output, the status answer (or keys) on the input, or a signal.
      PumpInput(wakeUs - now - ClockSleepUs);
    }
    SleepUntilMonotonicUs(deadlineUs);
  }

  // The newest screen, written as the terminal and its pacing allow; the terminal blinks and
  // rings by itself.
  bool Show(const ShownPicture& picture, bool, bool, uint64_t nowUs) override {
    ServiceSignals();
    if (!picture.HaveCells() || !Screen_.WantScreen(picture.Cells(), picture.Palette()))
      return true;
    State_.Held = !Screen_.WantedScreenShown();
    if (State_.Held) SendDue(nowUs);
    return true;
  }

  void Beep() override { Send(State_.BellBytes); }
};

bool Fail(const std::string& reason) {
  std::fprintf(stderr, "kov0793: cannot use the terminal: %s\n", reason.c_str());
  return false;
}

bool CheckFd(int fd, const char* role) {
  if (fcntl(fd, F_GETFL) >= 0) return true;
  return Fail(std::string(role) + " (fd " + std::to_string(fd) + "): " + std::strerror(errno));
}

}  // namespace

std::unique_ptr<Host> OpenTerminalHost(const TerminalOptions& options) {
  if (!CheckFd(options.InputFd, "input") || !CheckFd(options.OutputFd, "output")) return nullptr;
  const bool isTerminal = isatty(options.OutputFd) != 0;
  const Environment environment = ProcessEnvironment();
  const TerminalKind kind = KindOf(environment, isTerminal);
  if (!kind.Refusal.empty()) {
    Fail(kind.Refusal);
    return nullptr;
  }
  const ColourDepth colours = options.Colours.value_or(kind.Colours);
  auto host = std::make_unique<TerminalHost>(options);
  if (const std::string refusal = host->Modes_.Adopt(options.InputFd, options.OutputFd);
      !refusal.empty()) {
    host.reset();
    Fail(refusal);
    return nullptr;
  }
  host->Modes_.InstallHandlers();
  if (!host->Modes_.Apply()) {
    const int error = errno;
    host.reset();
    Fail(std::string("its modes cannot be set: ") + std::strerror(error));
    return nullptr;
  }
  GlyphEncoding glyphs;
  std::string refusal;
  if (!host->ChooseGlyphs(glyphs, refusal, isTerminal, environment)) {
    host.reset();  // the terminal back first, so the line stays on the shell's screen
    Fail(refusal);
    return nullptr;
  }
  const bool console = colours == ColourDepth::ConsolePalette;
  const bool consoleFont = glyphs == GlyphEncoding::Cp437;
  host->Modes_.AddModes(consoleFont ? ConsoleFontEnter : std::string_view{},
                        console && consoleFont ? ConsolePaletteAndFontRestore
                        : console              ? ConsolePaletteReset
                        : consoleFont          ? ConsoleFontRestore
                                               : std::string_view{});
  if (consoleFont && !WriteAll(options.OutputFd, ConsoleFontEnter)) host->Output_.Fail();
  // The 8-bit mode draws the bell as a glyph: it rings outside that mode.
  if (consoleFont) host->State_.BellBytes = ConsoleBell;
  host->Screen_.Reset(colours, glyphs);
  host->Relayout();
  return host;
}

std::unique_ptr<Host> OpenTerminalHost() {
  return OpenTerminalHost(TerminalOptions{});
}

}  // namespace host
