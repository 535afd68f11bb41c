// The terminal host's start: the checks that it can run, the modes, which glyphs the
// terminal shows (asked of it by a probe), the Linux console's own modes and bell.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/terminal/terminal_host.h"
#include "host/terminal/terminal_probe.h"

namespace host {
namespace terminal {
namespace {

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

}  // namespace

TerminalHost::ProbeResult TerminalHost::ProbeGlyph() {
  ProbeResult result;
  winsize size{};
  const int rows =
      ioctl(State_.Options.OutputFd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 ? size.ws_row : 25;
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

bool TerminalHost::ChooseGlyphs(GlyphEncoding& glyphs, std::string& refusal, bool isTerminal,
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

std::string TerminalHost::Start(ColourDepth colours, bool isTerminal,
                                const Environment& environment) {
  const int inputFd = State_.Options.InputFd, outputFd = State_.Options.OutputFd;
  if (std::string refusal = Modes_.Adopt(inputFd, outputFd); !refusal.empty()) return refusal;
  Modes_.InstallHandlers();
  if (!Modes_.Apply()) return std::string("its modes cannot be set: ") + std::strerror(errno);
  GlyphEncoding glyphs;
  std::string refusal;
  if (!ChooseGlyphs(glyphs, refusal, isTerminal, environment)) return refusal;
  const bool console = colours == ColourDepth::ConsolePalette;
  const bool consoleFont = glyphs == GlyphEncoding::Cp437;
  Modes_.AddModes(consoleFont ? ConsoleFontEnter : std::string_view{},
                  console && consoleFont ? ConsolePaletteAndFontRestore
                  : console              ? ConsolePaletteReset
                  : consoleFont          ? ConsoleFontRestore
                                         : std::string_view{});
  if (consoleFont && !WriteAll(outputFd, ConsoleFontEnter)) Output_.Fail();
  // The 8-bit mode draws the bell as a glyph: it rings outside that mode.
  if (consoleFont) State_.BellBytes = ConsoleBell;
  Screen_.Reset(colours, glyphs);
  Relayout();
  return "";
}

}  // namespace terminal

namespace {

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
  const terminal::Environment environment = terminal::ProcessEnvironment();
  const terminal::TerminalKind kind = terminal::KindOf(environment, isTerminal);
  if (!kind.Refusal.empty()) {
    Fail(kind.Refusal);
    return nullptr;
  }
  auto host = std::make_unique<terminal::TerminalHost>(options);
  const std::string refusal =
      host->Start(options.Colours.value_or(kind.Colours), isTerminal, environment);
  if (refusal.empty()) return host;
  host.reset();  // the terminal back first, so the line stays on the shell's screen
  Fail(refusal);
  return nullptr;
}

std::unique_ptr<Host> OpenTerminalHost() {
  return OpenTerminalHost(TerminalOptions{});
}

}  // namespace host
