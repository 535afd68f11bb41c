// The terminal host on the intro. Bytes per frame: the intro's frames, recorded on the headless
// host, presented one by one to a terminal host writing into a memory file, next to the least
// any diff could write (the glyphs of the cells that look different, without a single cursor
// move or colour). Phase 1 in real time: the intro's frames on the terminal host into a
// pseudo-terminal that a thread drains as a terminal would, against the nominal 810 frames of
// 15 ms and six slide steps of 20 ms.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/driver.h"
#include "host/clock.h"
#include "host/cp437.h"
#include "host/headless.h"
#include "host/terminal.h"
#include "intro/frame_counter.h"
#include "screen/console.h"
#include "screen/palette_fader.h"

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

constexpr int32_t LastColourFrame = 810;
constexpr int FontFrames = 400;

const IntroFrames& RecordedIntro() {
  static const IntroFrames recorded = [] {
    IntroFrames frames;
    host::HeadlessHost host({}, uint64_t{1} << 40);
    screen::StartConsole(host);
    screen::ZeroFaderState();
    screen::CapturePalette();
    std::vector<Frame>* into = &frames.ColourScroller;
    host.OnPresent = [&](const host::HeadlessHost& h) {
      into->push_back(Frame{h.ShownCells(), h.ShownPalette()});
    };
    app::StartIntro();
    while (intro::FrameCounter() <= LastColourFrame) app::RunIntroFrame();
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
                           std::vector<Frame> IntroFrames::*previousPhase) {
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
BENCHMARK_CAPTURE(TerminalBytesPerFrame, ColourScroller, &IntroFrames::ColourScroller, nullptr);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, LineWipe, &IntroFrames::LineWipe,
                  &IntroFrames::ColourScroller);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, FontScroller, &IntroFrames::FontScroller,
                  &IntroFrames::LineWipe);
BENCHMARK_CAPTURE(TerminalBytesPerFrame, FadeOut, &IntroFrames::FadeOut,
                  &IntroFrames::FontScroller);

// The calling thread only: the pty's reader stands for the terminal, not the program.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A pseudo-terminal whose output a thread reads and drops, as a fast terminal would.
class DrainedPty {
 public:
  DrainedPty() {
    winsize size{};
    size.ws_row = screen::Rows;
    size.ws_col = screen::Columns;
    if (openpty(&Master_, &Slave_, nullptr, nullptr, &size) != 0) return;
    Reader_ = std::thread([this] {
      char buffer[65536];
      while (!Stop_) {
        pollfd ready{Master_, POLLIN, 0};
        if (poll(&ready, 1, 20) > 0 && read(Master_, buffer, sizeof buffer) < 0) break;
      }
    });
  }
  ~DrainedPty() {
    Stop_ = true;
    if (Reader_.joinable()) Reader_.join();
    close(Slave_);
    close(Master_);
  }
  int Slave() const { return Slave_; }

 private:
  int Master_ = -1;
  int Slave_ = -1;
  std::atomic<bool> Stop_{false};
  std::thread Reader_;
};

// Phase 1 as the program runs it with sound (no pause of its own per frame): 810 colour
// scroller frames of 15 ms and the logo's six 20 ms slide steps.
constexpr double NominalPhase1Seconds = (810 * 15 + 6 * 20) / 1000.0;

void IntroPhase1RealTime(benchmark::State& state) {
  DrainedPty pty;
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
    app::ZeroDriverState();
    intro::SetFrameCounter(0);
    screen::StartConsole(*terminal);
    screen::ZeroFaderState();
    screen::CapturePalette();
    const double cpuBefore = CpuSeconds();
    const uint64_t startUs = host::MonotonicNowUs();
    app::StartIntro();
    while (intro::FrameCounter() <= LastColourFrame) app::RunIntroFrame();
    seconds = double(host::MonotonicNowUs() - startUs) / 1e6;
    cpu = CpuSeconds() - cpuBefore;
    state.SetIterationTime(seconds);
  }
  terminal.reset();
  state.counters["seconds"] = seconds;
  state.counters["nominal_s"] = NominalPhase1Seconds;
  state.counters["late_ms"] = (seconds - NominalPhase1Seconds) * 1000;
  state.counters["cpu_percent"] = 100 * cpu / seconds;
}
BENCHMARK(IntroPhase1RealTime)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
