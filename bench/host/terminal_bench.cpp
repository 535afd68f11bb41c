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
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/driver.h"
#include "host/core/clock.h"
#include "host/headless/headless.h"
#include "host/picture/cp437.h"
#include "host/terminal/terminal.h"
#include "program_in_pty.h"
#include "screen/console.h"
#include "screen/palette_fader.h"
#include "shared/intro_phase1.h"
#include "terminal_peer.h"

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

// A terminal read at the given rate, bytes a second (0: as fast as it can), answering the
// host's reports as a UTF-8 terminal does, as it reads them.
terminal_test::PtyReader TerminalAt(int bytesPerSecond) {
  terminal_test::PtyReader reader;
  reader.BytesPerSecond = bytesPerSecond;
  reader.Answers = terminal_test::Answering::Utf8Emulator;
  return reader;
}

// The argument: the rate the terminal reads at, bytes a second; 0 as fast as it can.
void IntroPhase1RealTime(benchmark::State& state) {
  terminal_test::Pty pty(screen::Rows, screen::Columns, TerminalAt(int(state.range(0))));
  std::unique_ptr<host::Host> terminal = host::OpenTerminalHost(terminal_test::OnPty(pty));
  if (!terminal) {
    state.SkipWithError("the terminal host does not start");
    return;
  }
  double seconds = 0;
  double seen = 0;
  double cpu = 0;
  double tailBytes = 0;  // read by the terminal after the program's phase 1 ended
  for (auto _ : state) {
    bench_shared::StartConsoleForIntro(*terminal);
    const double cpuBefore = CpuSeconds();
    const uint64_t startUs = host::MonotonicNowUs();
    app::StartIntro();
    bench_shared::RunIntroPhase1();
    seconds = double(host::MonotonicNowUs() - startUs) / 1e6;
    cpu = CpuSeconds() - cpuBefore;
    const size_t readAtEnd = pty.Output().size();
    // Phase 1 as seen: until the terminal has read the last frame (the host sends the newest
    // screen while it waits for keys), once nothing more comes for half a second.
    host::Key key;
    do {
      terminal->PollKey(key, 50);
    } while (host::MonotonicNowUs() - pty.LastReadUs() < 500'000);
    seen = double(pty.LastReadUs() - startUs) / 1e6;
    tailBytes = double(pty.Output().size() - readAtEnd);
    state.SetIterationTime(seconds);
  }
  terminal.reset();
  state.counters["seconds"] = seconds;
  state.counters["nominal_s"] = bench_shared::NominalPhase1Seconds;
  state.counters["late_ms"] = (seconds - bench_shared::NominalPhase1Seconds) * 1000;
  state.counters["seen_late_ms"] = (seen - bench_shared::NominalPhase1Seconds) * 1000;
  state.counters["cpu_percent"] = 100 * cpu / seconds;
  state.counters["tail_bytes"] = tailBytes;
}
BENCHMARK(IntroPhase1RealTime)
    ->Arg(0)
    ->Arg(60000)
    ->Arg(20000)
    ->Arg(960)  // 9600 baud
    ->Arg(240)  // 2400 baud
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The real program on a terminal read at the given rate, in the sample pack, music through
// SDL's disk driver into /dev/null as a sound card would take it.
faults_test::ProgramOptions OnTerminalAt(int bytesPerSecond) {
  faults_test::ProgramOptions options;
  options.Environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/dev/null"}};
  options.Terminal = TerminalAt(bytesPerSecond);
  return options;
}

// The screen looked at every 2 ms: the times measured from what it shows, and from the keys
// typed when it shows them, are that close.
constexpr int PollMs = 2;

// Past the device menu to the intro: the Sound Blaster (three down from No Sound), or No
// Sound. False when the menu does not show.
bool ChooseDevice(faults_test::ProgramInPty& program, bool withMusic) {
  if (!program.WaitForScreen(faults_test::ShowsDeviceMenu, 30000, PollMs)) return false;
  for (int i = 0; withMusic && i < 3; ++i) program.Type(faults_test::keys::Down);
  program.Type(faults_test::keys::Enter);
  return true;
}

// A process's CPU seconds so far (all its threads).
double CpuSecondsOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// From the key that ends the intro (in the font scroller, the heaviest phase) to the file
// menu on the screen: its text first, then the last byte of its fade-in.
void ProgramFileMenuAfterKey(benchmark::State& state) {
  double textMs = 0;
  double wholeMs = 0;
  for (auto _ : state) {
    faults_test::ProgramInPty program(OnTerminalAt(int(state.range(0))));
    if (!ChooseDevice(program, true)) {
      state.SkipWithError("no device menu within 30 s");
      return;
    }
    // Phase 1 is 12.27 s; the font scroller runs well after that.
    std::this_thread::sleep_for(std::chrono::milliseconds(14000));
    program.Screen();  // the intro so far read back before the key, not in its time
    const uint64_t keyUs = host::MonotonicNowUs();
    program.Type("x");
    const auto showsMenu = [](const terminal_test::VtermPeer& peer) {
      return faults_test::ScreenHas(peer, "Information File");
    };
    if (!program.WaitForScreen(showsMenu, 60000, PollMs)) {
      state.SkipWithError("no file menu within 60 s");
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
    ->Arg(960)
    ->Arg(240)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The program's CPU through phase 1 of the intro (10 s of it, from a second in), all its
// threads, music on (argument 1) or No Sound (0).
void ProgramIntroCpu(benchmark::State& state) {
  double percent = 0;
  for (auto _ : state) {
    faults_test::ProgramInPty program(OnTerminalAt(0));
    if (!ChooseDevice(program, state.range(0) != 0)) {
      state.SkipWithError("the program did not start its intro");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double before = CpuSecondsOf(program.Pid());
    const uint64_t startUs = host::MonotonicNowUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(10000));
    const double seconds = double(host::MonotonicNowUs() - startUs) / 1e6;
    percent = 100 * (CpuSecondsOf(program.Pid()) - before) / seconds;
    state.SetIterationTime(seconds);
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
