// The terminal host on the intro. Bytes per frame: the intro's frames, recorded on the headless
// host, presented one by one to a terminal host writing into a memory file, in 24-bit colour,
// the Linux console's 16 and the nearest of 16, next to the least any diff could write (the
// glyphs of the cells that look different, without a single cursor move or colour). Phase 1
// in real time: the intro's frames on the terminal host into a pseudo-terminal that a thread
// reads as a terminal would, as fast as it can or throttled to a slow link's rate, against the
// nominal 810 frames of 15 ms and six slide steps of 20 ms. The real program on such a
// terminal: from the key that ends the intro to the file menu on the screen (read back by
// libvterm), and its CPU through phase 1 with No Sound and with music.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <vterm.h>

#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/driver.h"
#include "host/clock.h"
#include "host/cp437.h"
#include "host/headless.h"
#include "host/terminal.h"
#include "screen/console.h"
#include "screen/palette_fader.h"
#include "shared/intro_phase1.h"

namespace {

struct Frame {
  std::array<uint8_t, screen::ScreenBytes> Cells{};
  screen::Palette Palette{};
};

// The intro as the terminal gets it, phase by phase: every present that changed something.
struct IntroFrames {
  std::vector<Frame> ColourScroller;
  std::vector<Frame> LineWipe;
  std::vector<Frame> FontScroller;
  std::vector<Frame> FadeOut;
};

constexpr int FontFrames = 400;

const IntroFrames& RecordedIntro() {
  static const IntroFrames recorded = [] {
    IntroFrames frames;
    host::HeadlessHost host({}, uint64_t{1} << 40);
    bench_shared::StartConsoleForIntro(host);
    std::vector<Frame>* into = &frames.ColourScroller;
    host.OnPresent = [&](const host::HeadlessHost& h) {
      into->push_back(Frame{h.ShownCells(), h.ShownPalette()});
    };
    app::StartIntro();
    bench_shared::RunIntroPhase1();
    into = &frames.LineWipe;
    app::RunIntroFrame();
    into = &frames.FontScroller;
    for (int i = 0; i < FontFrames; ++i) app::RunIntroFrame();
    into = &frames.FadeOut;
    screen::FadeOut(5);
    return frames;
  }();
  return recorded;
}

// What a cell shows: a blank shows only its background.
bool LooksDifferent(const Frame& a, const Frame& b, int offset) {
  const auto rgb = [](const Frame& f, int colour) {
    const int entry = screen::PaletteEntryOf(colour) * 3;
    return uint32_t(f.Palette[entry]) << 16 | uint32_t(f.Palette[entry + 1]) << 8 |
           f.Palette[entry + 2];
  };
  const char32_t glyph = host::Cp437ToUnicode(a.Cells[offset]);
  if (glyph != host::Cp437ToUnicode(b.Cells[offset])) return true;
  const uint8_t attrA = a.Cells[offset + 1];
  const uint8_t attrB = b.Cells[offset + 1];
  if (rgb(a, (attrA >> 4) & 7) != rgb(b, (attrB >> 4) & 7)) return true;
  if (glyph == U' ') return false;
  return rgb(a, attrA & 15) != rgb(b, attrB & 15) || (attrA & 0x80) != (attrB & 0x80);
}

// The glyph bytes of the cells that change from each frame to the next.
uint64_t GlyphFloorBytes(const Frame& before, const std::vector<Frame>& frames) {
  uint64_t bytes = 0;
  const Frame* previous = &before;
  for (const Frame& frame : frames) {
    for (int offset = 0; offset < screen::ScreenBytes; offset += 2)
      if (LooksDifferent(*previous, frame, offset))
        bytes += host::Cp437ToUtf8(frame.Cells[offset]).size();
    previous = &frame;
  }
  return bytes;
}

off_t WrittenSoFar(int fd) {
  return lseek(fd, 0, SEEK_CUR);
}

// Each pass presents the phase's frames after the frame that came before them.
void TerminalBytesPerFrame(benchmark::State& state, std::vector<Frame> IntroFrames::*phase,
                           std::vector<Frame> IntroFrames::*previousPhase,
                           host::ColourDepth colours) {
  const IntroFrames& recorded = RecordedIntro();
  const std::vector<Frame>& frames = recorded.*phase;
  const Frame before = previousPhase ? (recorded.*previousPhase).back() : Frame{};
  const int output = memfd_create("terminal-output", MFD_CLOEXEC);
  int input[2];
  if (output < 0 || pipe2(input, O_CLOEXEC) != 0) {
    state.SkipWithError("no memory file or pipe");
    return;
  }
  host::TerminalOptions options;
  options.InputFd = input[0];
  options.OutputFd = output;
  options.MinPresentIntervalUs = 0;  // every frame written: a terminal gets all of them
  options.Colours = colours;
  std::unique_ptr<host::Host> terminal = host::OpenTerminalHost(options);
  if (!terminal) {
    state.SkipWithError("the terminal host does not start");
    return;
  }
  uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    terminal->Present(before.Cells, before.Palette);
    ftruncate(output, 0);
    lseek(output, 0, SEEK_SET);
    state.ResumeTiming();
    for (const Frame& frame : frames) terminal->Present(frame.Cells, frame.Palette);
    bytes += uint64_t(WrittenSoFar(output));
  }
  terminal.reset();
  close(input[0]);
  close(input[1]);
  close(output);
  const double presented = double(state.iterations()) * double(frames.size());
  state.SetItemsProcessed(int64_t(presented));
  state.counters["frames"] = double(frames.size());
  state.counters["bytes_per_frame"] = double(bytes) / presented;
  state.counters["floor_bytes_per_frame"] =
      double(GlyphFloorBytes(before, frames)) / double(frames.size());
}
BENCHMARK_CAPTURE(TerminalBytesPerFrame, ColourScrollerDirect, &IntroFrames::ColourScroller,
                  nullptr, host::ColourDepth::Direct);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, LineWipeDirect, &IntroFrames::LineWipe,
                  &IntroFrames::ColourScroller, host::ColourDepth::Direct);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, FontScrollerDirect, &IntroFrames::FontScroller,
                  &IntroFrames::LineWipe, host::ColourDepth::Direct);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, FadeOutDirect, &IntroFrames::FadeOut,
                  &IntroFrames::FontScroller, host::ColourDepth::Direct);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, ColourScrollerConsole16, &IntroFrames::ColourScroller,
                  nullptr, host::ColourDepth::ConsolePalette);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, LineWipeConsole16, &IntroFrames::LineWipe,
                  &IntroFrames::ColourScroller, host::ColourDepth::ConsolePalette);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, FontScrollerConsole16, &IntroFrames::FontScroller,
                  &IntroFrames::LineWipe, host::ColourDepth::ConsolePalette);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, FadeOutConsole16, &IntroFrames::FadeOut,
                  &IntroFrames::FontScroller, host::ColourDepth::ConsolePalette);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, ColourScrollerNearest16, &IntroFrames::ColourScroller,
                  nullptr, host::ColourDepth::Indexed16);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, LineWipeNearest16, &IntroFrames::LineWipe,
                  &IntroFrames::ColourScroller, host::ColourDepth::Indexed16);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, FontScrollerNearest16, &IntroFrames::FontScroller,
                  &IntroFrames::LineWipe, host::ColourDepth::Indexed16);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, FadeOutNearest16, &IntroFrames::FadeOut,
                  &IntroFrames::FontScroller, host::ColourDepth::Indexed16);

// The calling thread only: the pty's reader stands for the terminal, not the program.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The terminal is an xterm outside screen and tmux, whatever runs the benchmarks.
void UseXterm() {
  setenv("TERM", "xterm-256color", 1);
  unsetenv("STY");
  unsetenv("TMUX");
  unsetenv("KOV0793_COLOURS");
}

// A pseudo-terminal whose output a thread reads, as a terminal would: as fast as it can, or
// at most bytesPerSecond (a slow link), answering the host's cursor report as a UTF-8
// terminal does and its status reports as it reads them; with a peer, what it reads is fed to
// libvterm.
class ReadPty {
 public:
  explicit ReadPty(int bytesPerSecond, bool withPeer = false) {
    winsize size{};
    size.ws_row = screen::Rows;
    size.ws_col = screen::Columns;
    if (openpty(&Master_, &Slave_, nullptr, nullptr, &size) != 0) return;
    fcntl(Master_, F_SETFD, FD_CLOEXEC);
    if (withPeer) {
      Vt_ = vterm_new(screen::Rows, screen::Columns);
      vterm_set_utf8(Vt_, 1);
      Screen_ = vterm_obtain_screen(Vt_);
      vterm_screen_enable_altscreen(Screen_, 1);
      vterm_screen_reset(Screen_, 1);
    }
    // A tick's share of the rate: 5 ms ticks, the way a link delivers.
    constexpr int TickUs = 5000;
    const size_t perTick = bytesPerSecond > 0 ? size_t(bytesPerSecond) * TickUs / 1'000'000 : 0;
    Reader_ = std::thread([this, perTick] {
      std::vector<char> buffer(65536);
      uint64_t nextUs = host::MonotonicNowUs();
      while (!Stop_) {
        pollfd ready{Master_, POLLIN, 0};
        if (poll(&ready, 1, 20) <= 0) continue;
        const size_t want = perTick > 0 ? perTick : buffer.size();
        const ssize_t n = read(Master_, buffer.data(), want);
        if (n <= 0) break;
        const std::string_view bytes(buffer.data(), size_t(n));
        if (bytes.find("\x1b[6n") != std::string_view::npos && write(Master_, "\x1b[1;2R", 6) != 6)
          break;
        // A status report asked for, answered once read (also when split between two
        // reads): the host's measure of the link.
        const std::string seen = Tail_ + std::string(bytes);
        for (size_t at = seen.find("\x1b[5n"); at != std::string::npos;
             at = seen.find("\x1b[5n", at + 1)) {
          if (write(Master_, "\x1b[0n", 4) != 4) break;
        }
        Tail_ = seen.substr(seen.size() - std::min<size_t>(seen.size(), 3));
        {
          std::lock_guard lock(Mutex_);
          if (Vt_) vterm_input_write(Vt_, bytes.data(), bytes.size());
          LastReadUs_ = host::MonotonicNowUs();
        }
        if (perTick > 0) {
          nextUs += TickUs;
          host::SleepUntilMonotonicUs(std::max(nextUs, host::MonotonicNowUs()));
        }
      }
    });
  }
  ~ReadPty() {
    Stop_ = true;
    if (Reader_.joinable()) Reader_.join();
    if (Vt_) vterm_free(Vt_);
    close(Slave_);
    close(Master_);
  }
  int Slave() const { return Slave_; }
  int Master() const { return Master_; }
  // Whether the peer's screen holds the text; when the last bytes were read.
  bool Shows(std::string_view text) {
    std::lock_guard lock(Mutex_);
    for (int row = 0; row < screen::Rows; ++row) {
      char line[screen::Columns * 4 + 1];
      const VTermRect rect{row, row + 1, 0, screen::Columns};
      const size_t n = vterm_screen_get_text(Screen_, line, sizeof line - 1, rect);
      if (std::string_view(line, n).find(text) != std::string_view::npos) return true;
    }
    return false;
  }
  uint64_t LastReadUs() {
    std::lock_guard lock(Mutex_);
    return LastReadUs_;
  }

 private:
  int Master_ = -1;
  int Slave_ = -1;
  VTerm* Vt_ = nullptr;
  VTermScreen* Screen_ = nullptr;
  std::mutex Mutex_;
  uint64_t LastReadUs_ = 0;
  std::string Tail_;  // the last bytes read, for a query split between reads
  std::atomic<bool> Stop_{false};
  std::thread Reader_;
};

// The argument: the rate the terminal reads at, bytes a second; 0 as fast as it can.
void IntroPhase1RealTime(benchmark::State& state) {
  UseXterm();
  ReadPty pty(int(state.range(0)));
  host::TerminalOptions options;
  options.InputFd = pty.Slave();
  options.OutputFd = pty.Slave();
  std::unique_ptr<host::Host> terminal = host::OpenTerminalHost(options);
  if (!terminal) {
    state.SkipWithError("the terminal host does not start");
    return;
  }
  double seconds = 0;
  double cpu = 0;
  for (auto _ : state) {
    bench_shared::StartConsoleForIntro(*terminal);
    const double cpuBefore = CpuSeconds();
    const uint64_t startUs = host::MonotonicNowUs();
    app::StartIntro();
    bench_shared::RunIntroPhase1();
    seconds = double(host::MonotonicNowUs() - startUs) / 1e6;
    cpu = CpuSeconds() - cpuBefore;
    state.SetIterationTime(seconds);
  }
  terminal.reset();
  state.counters["seconds"] = seconds;
  state.counters["nominal_s"] = bench_shared::NominalPhase1Seconds;
  state.counters["late_ms"] = (seconds - bench_shared::NominalPhase1Seconds) * 1000;
  state.counters["cpu_percent"] = 100 * cpu / seconds;
}
BENCHMARK(IntroPhase1RealTime)
    ->Arg(0)
    ->Arg(60000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The real program on a terminal read at the given rate (0: as fast as it can), in the sample
// pack, music through SDL's disk driver into /dev/null as a sound card would take it.
class ProgramOnPty {
 public:
  ProgramOnPty(int bytesPerSecond, bool withMusic) : Pty_(bytesPerSecond, true) {
    std::string program = KOV_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    const int slave = Pty_.Slave();
    UseXterm();
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    Pid_ = fork();
    if (Pid_ == 0) {
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, STDIN_FILENO);
      dup2(slave, STDOUT_FILENO);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, STDERR_FILENO);
      if (chdir(KOV_PACK) != 0) _exit(126);
      execv(program.c_str(), argv);
      _exit(127);
    }
    WaitFor("Select your device");
    // Sound Blaster (three down from No Sound), or No Sound.
    if (withMusic) Type("\x1b[B\x1b[B\x1b[B");
    Type("\r");
  }
  ~ProgramOnPty() {
    kill(Pid_, SIGKILL);
    waitpid(Pid_, nullptr, 0);
  }
  void Type(std::string_view keys) {
    if (write(Pty_.Master(), keys.data(), keys.size()) != ssize_t(keys.size())) Failed = true;
  }
  bool WaitFor(std::string_view text, int timeoutMs = 10000) {
    const uint64_t until = host::MonotonicNowUs() + uint64_t(timeoutMs) * 1000;
    while (!Pty_.Shows(text)) {
      if (host::MonotonicNowUs() > until) return !(Failed = true);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
  // The program's CPU seconds so far (all its threads).
  double CpuSeconds() const {
    std::ifstream stat("/proc/" + std::to_string(Pid_) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
    return ticks / double(sysconf(_SC_CLK_TCK));
  }
  ReadPty& Terminal() { return Pty_; }
  bool Failed = false;

 private:
  ReadPty Pty_;
  pid_t Pid_ = -1;
};

// From the key that ends the intro (in the font scroller, the heaviest phase) to the file
// menu on the screen: its text first, then the last byte of its fade-in.
void ProgramFileMenuAfterKey(benchmark::State& state) {
  double textMs = 0;
  double wholeMs = 0;
  for (auto _ : state) {
    ProgramOnPty program(int(state.range(0)), true);
    // Phase 1 is 12.27 s; the font scroller runs well after that.
    std::this_thread::sleep_for(std::chrono::milliseconds(14000));
    const uint64_t keyUs = host::MonotonicNowUs();
    program.Type("x");
    if (!program.WaitFor("Information File")) {
      state.SkipWithError("no file menu within 10 s");
      return;
    }
    textMs = double(host::MonotonicNowUs() - keyUs) / 1000;
    // The fade-in's last step has come once nothing more comes for half a second.
    while (host::MonotonicNowUs() - program.Terminal().LastReadUs() < 500'000)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    wholeMs = double(program.Terminal().LastReadUs() - keyUs) / 1000;
    state.SetIterationTime(textMs / 1000);
  }
  state.counters["menu_text_ms"] = textMs;
  state.counters["menu_whole_ms"] = wholeMs;
}
BENCHMARK(ProgramFileMenuAfterKey)
    ->Arg(0)
    ->Arg(60000)
    ->Arg(20000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The program's CPU through phase 1 of the intro (10 s of it, from a second in), all its
// threads, music on (argument 1) or No Sound (0).
void ProgramIntroCpu(benchmark::State& state) {
  double percent = 0;
  for (auto _ : state) {
    ProgramOnPty program(0, state.range(0) != 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double before = program.CpuSeconds();
    const uint64_t startUs = host::MonotonicNowUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(10000));
    const double seconds = double(host::MonotonicNowUs() - startUs) / 1e6;
    percent = 100 * (program.CpuSeconds() - before) / seconds;
    state.SetIterationTime(seconds);
    if (program.Failed) state.SkipWithError("the program did not start its intro");
  }
  state.counters["cpu_percent"] = percent;
}
BENCHMARK(ProgramIntroCpu)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
