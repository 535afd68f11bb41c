// kov0793-record OUTPUT: the show as a video file, run on the headless host in virtual time
// with a scripted session. See --help.

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/about.h"
#include "host/core/escaped.h"
#include "host/headless/headless.h"
#include "host/picture/renderer.h"
#include "pc/text_mode.h"
#include "player/capture_output.h"
#include "record/encoder.h"
#include "record/show.h"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view Usage = R"(usage: kov0793-record [options] OUTPUT

Records the show, run in virtual time on the pack, as a video: OUTPUT.mp4 (H.264 and AAC),
OUTPUT.webm (VP9 and Opus) or OUTPUT.gif (the exact VGA colours, no sound, for short clips).
The session: a device and rate on the sound device menu, the intro, optionally a page of each
text file, then Exit.

  --pack DIR        the pack folder (default: the current folder)
  --device NAME     none, speaker, dac, sb, sbpro or disney (default: sb, the Sound Blaster)
  --rate HZ         the mixing rate, 5000 to 44000 in steps of 1000 (default: 22000)
  --intro SECONDS   how long the intro runs (default: until the font scroller has shown
                    its whole text once)
  --files           page through each text file before Exit
  --seconds N       only the first N seconds of the show
  --fps N           frames a second: 70 (the VGA's retrace), 60 or 30; a GIF takes 30 only
                    (its frame times are hundredths of a second). Default: 70, a GIF 30
  --help            this text
  --version         the version

MP4 and WebM are 960 x 720 with every dot the same size; a GIF keeps the 720 x 400 dots,
marked to be shown at 4:3.
)";

// Sample pairs a second. SoundFeed counts with it and the encoder gets it as AudioRate; if the two
// differed, sound and picture would drift apart.
constexpr int CaptureRate = player::CaptureRate;
// The black screen after Exit, before the video ends.
constexpr uint64_t TailUs = 1'000'000;
// The audio capture holds this much; the show must end before.
constexpr uint64_t MaxIntroMs = 480'000;

struct Options {
  fs::path Output;
  fs::path Pack = ".";
  record::ShowScript Script;
  // Left empty when not given, so that Record can choose a default by format and can refuse an
  // explicit rate a GIF cannot have.
  std::optional<double> Seconds;
  std::optional<int> Fps;
};

// A mistake in the command line or its folders. It does not derive from std::exception, so main
// needs a handler of its own for it and can give it another exit code.
struct BadInput {
  std::string Line;
};

// The whole text must be one finite number: "70x" stops before the end, "1e999" sets errno, and
// "inf" and "nan" parse but are not finite. The copy is there because strtod needs a terminating
// zero, which a string_view does not promise.
std::optional<double> Number(std::string_view text) {
  std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  if (copy.empty() || *end != '\0' || errno != 0 || !std::isfinite(value)) return std::nullopt;
  return value;
}

record::MenuDevice DeviceNamed(std::string_view name) {
  using D = record::MenuDevice;
  const std::pair<std::string_view, D> names[] = {
      {"none", D::NoSound},    {"speaker", D::PcSqueaker},    {"dac", D::Dac},
      {"sb", D::SoundBlaster}, {"sbpro", D::SoundBlasterPro}, {"disney", D::Disney}};
  for (const auto& [n, device] : names) {
    if (n == name) return device;
  }
  throw BadInput{"--device: " + std::string(name) +
                 " is none of none, speaker, dac, sb, sbpro, disney"};
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto value = [&]() -> std::string_view {
      if (i + 1 >= args.size()) throw BadInput{std::string(arg) + " needs a value"};
      return args[++i];
    };
    const auto number = [&](double low, double high) {
      const std::string_view text = value();
      const std::optional<double> n = Number(text);
      if (!n || *n < low || *n > high) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", low, high);
        throw BadInput{std::string(arg) + ": " + std::string(text) + " is not a number from " +
                       range};
      }
      return *n;
    };
    if (arg == "--pack") {
      options.Pack = value();
    } else if (arg == "--device") {
      options.Script.Device = DeviceNamed(value());
    } else if (arg == "--rate") {
      const double rate = number(5000, 44000);
      if (std::fmod(rate, 1000) != 0) throw BadInput{"--rate: the menu steps by 1000"};
      options.Script.MixRate = static_cast<uint16_t>(rate);
    } else if (arg == "--intro") {
      options.Script.IntroMs = static_cast<uint64_t>(number(0, MaxIntroMs / 1000) * 1000);
    } else if (arg == "--files") {
      options.Script.PageThroughFiles = true;
    } else if (arg == "--seconds") {
      options.Seconds = number(0.1, 1e6);
    } else if (arg == "--fps") {
      const double fps = number(30, 70);
      if (fps != 70 && fps != 60 && fps != 30) throw BadInput{"--fps: 70, 60 or 30"};
      options.Fps = static_cast<int>(fps);
    } else if (arg.starts_with("-")) {
      throw BadInput{"unknown option " + std::string(arg) + " (see --help)"};
    } else if (options.Output.empty()) {
      options.Output = arg;
    } else {
      throw BadInput{"one OUTPUT only (see --help)"};
    }
  }
  if (options.Output.empty()) throw BadInput{"no OUTPUT given (see --help)"};
  return options;
}

// A signal whose default would end the process leaves no partial file behind; a stop the
// user asked for (INT, TERM, HUP) is also told, in one line.
char TemporaryToRemove[4096];
char StoppedLine[4608];
size_t StoppedLength = 0;

void RemoveAndEnd(int signal) {
  if (TemporaryToRemove[0] != '\0') unlink(TemporaryToRemove);
  if (signal == SIGINT || signal == SIGTERM || signal == SIGHUP) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, StoppedLine, StoppedLength);
  }
  ::signal(signal, SIG_DFL);
  raise(signal);
}

// Set before the temporary file exists; the encoder tells its name as it makes it.
void RemoveOnSignals(const fs::path& output) {
  // On a terminal the line takes the place of the progress bar (and of the echoed ^C).
  const char* lineStart = isatty(STDERR_FILENO) ? "\r\x1b[K" : "";
  const int length = std::snprintf(StoppedLine, sizeof StoppedLine,
                                   "%skov0793-record: stopped; nothing was written to %s\n",
                                   lineStart, host::Escaped(output.string()).c_str());
  StoppedLength = std::min(size_t(std::max(length, 0)), sizeof StoppedLine - 1);
  for (int s : {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
                SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
                SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS}) {
    ::signal(s, RemoveAndEnd);
  }
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) ::signal(s, RemoveAndEnd);
}

// Rounds to the nearest second: 89.6 gives 1:30. Minutes are not turned into hours, so 3700 gives
// 61:40.
std::string Clock(double seconds) {
  const int s = static_cast<int>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%d:%02d", s / 60, s % 60);
  return text;
}

// The progress line for a terminal of that many columns: it shortens rather than wraps (the
// last column is left free, as a write there wraps on some terminals).
std::string ProgressLine(double part, double elapsed, int columns) {
  const int room = columns - 1;
  char percent[8];
  std::snprintf(percent, sizeof percent, "%3d%%", static_cast<int>(part * 100));
  const std::string left = part > 0.01 ? Clock(elapsed / part - elapsed) : "?";
  const std::string text =
      std::string(percent) + "  " + Clock(elapsed) + " elapsed, " + left + " left";
  constexpr int FullBar = 30, ShortestBar = 10;
  const int barRoom = std::min(FullBar, room - int(text.size()) - 3);
  if (barRoom >= ShortestBar) {
    const int filled = static_cast<int>(part * barRoom);
    return "[" + std::string(size_t(filled), '#') + std::string(size_t(barRoom - filled), '.') +
           "] " + text;
  }
  for (const std::string& shorter :
       {text, std::string(percent) + " " + Clock(elapsed) + ", " + left + " left"}) {
    if (int(shorter.size()) <= room) return shorter;
  }
  return std::string(percent).substr(0, size_t(std::max(room, 0)));
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

// Percent, elapsed and estimated time left, on one line of a terminal's standard error, as
// wide as the terminal is at each update.
class Progress {
 public:
  explicit Progress(uint64_t totalUs)
      : Total_(totalUs), Shown_(isatty(STDERR_FILENO)), Start_(Now()) {}

  void At(uint64_t doneUs) {
    if (!Shown_ || DrawnAll_) return;
    const double elapsed = Seconds(Now() - Start_);
    DrawnAll_ = doneUs >= Total_;
    if (!DrawnAll_ && elapsed - LastDrawn_ < 0.1) return;
    LastDrawn_ = elapsed;
    const double part = Total_ ? std::min(1.0, double(doneUs) / double(Total_)) : 1.0;
    std::fprintf(stderr, "\r%s\x1b[K", ProgressLine(part, elapsed, TerminalColumns()).c_str());
  }

  void Done() {
    if (Shown_) std::fputc('\n', stderr);
  }

 private:
  using Steady = std::chrono::steady_clock;
  static Steady::time_point Now() { return Steady::now(); }
  static double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

  uint64_t Total_;
  bool Shown_;
  Steady::time_point Start_;
  double LastDrawn_ = -1;
  bool DrawnAll_ = false;
};

// Sound up to a virtual time, from what the player has rendered so far, silence after it.
class SoundFeed {
 public:
  SoundFeed(player::CaptureOutput& sound, record::Encoder& encoder)
      : Sound_(sound), Encoder_(encoder) {}

  // Fed_ and wanted count floats. Doubling after the division keeps wanted even, so a left sample
  // is not parted from its right one: at 48000 pairs a second, 500,000 us make 24,000 pairs or
  // 48,000 floats. If less has been rendered, what there is goes out and a later call brings the
  // rest.
  void FeedUntil(uint64_t us) {
    const size_t wanted = size_t(us * CaptureRate / 1'000'000) * 2;
    if (wanted <= Fed_) return;
    Sound_.RenderUpToNow();
    const std::span<const float> rendered = Sound_.Captured();
    if (rendered.size() > Fed_) {
      const size_t end = std::min(wanted, rendered.size());
      Encoder_.AddAudio(rendered.subspan(Fed_, end - Fed_));
      Fed_ = end;
    }
  }

  // For the end of the show only: Fed_ moves past what was rendered, so sound rendered later for
  // that stretch would be skipped.
  void PadUntil(uint64_t us) {
    FeedUntil(us);
    const size_t wanted = size_t(us * CaptureRate / 1'000'000) * 2;
    if (wanted > Fed_) {
      const std::vector<float> silence(wanted - Fed_, 0.0f);
      Encoder_.AddAudio(silence);
      Fed_ = wanted;
    }
  }

 private:
  player::CaptureOutput& Sound_;
  record::Encoder& Encoder_;
  size_t Fed_ = 0;
};

// The sixteen colours of the text mode at full brightness: all a GIF needs between fades.
std::vector<uint32_t> TextModeColours() {
  const screen::Palette palette = screen::StartupPalette();
  std::vector<uint32_t> colours;
  for (int c = 0; c < 16; ++c) colours.push_back(screen::ColourRgb(palette, c));
  return colours;
}

std::string ShowFailure(const record::ShowEnd& end) {
  std::string line = "the show ended early (exit code " + std::to_string(end.ExitCode) + ")";
  if (!end.ReportLine.empty()) line += ": " + end.ReportLine;
  return line;
}

int Record(const Options& options) {
  const std::optional<record::Format> format = record::FormatOf(options.Output);
  if (!format) {
    throw BadInput{options.Output.string() +
                   ": not a kind of video this makes (.mp4, .webm or .gif)"};
  }
  const bool gif = *format == record::Format::Gif;
  if (gif && options.Fps && *options.Fps != 30) {
    throw BadInput{"--fps: a GIF's frame times are hundredths of a second: 30 only"};
  }
  std::error_code ec;
  if (!fs::is_directory(options.Pack, ec)) {
    throw BadInput{"no pack folder " + options.Pack.string()};
  }
  // The presenter would go on without them; a recording should not.
  const std::vector<std::string_view> missing = app::MissingPackFiles(options.Pack);
  if (!missing.empty()) throw BadInput{app::NoPackLine(options.Pack, missing)};

  record::VideoSettings settings;
  settings.Kind = *format;
  settings.SourceWidth = host::ImageWidth;
  settings.SourceHeight = host::ImageHeight;
  settings.Width = gif ? host::ImageWidth : 960;
  settings.Height = gif ? host::ImageHeight : 720;
  settings.Fps = options.Fps.value_or(gif ? 30 : 70);
  settings.AudioRate = gif ? 0 : CaptureRate;
  if (gif) settings.GifColours = TextModeColours();
  // Opened first, so an output that cannot be written is told before any work.
  RemoveOnSignals(options.Output);
  record::Encoder encoder(fs::absolute(options.Output), settings, [](const std::string& path) {
    std::snprintf(TemporaryToRemove, sizeof TemporaryToRemove, "%s", path.c_str());
  });
  fs::current_path(options.Pack, ec);
  if (ec) throw BadInput{"cannot enter the pack folder " + options.Pack.string()};

  // A quick run first, without pictures or sound, gives the length for the progress bar.
  host::HeadlessHost dryHost;
  player::CaptureOutput drySound(dryHost);
  const record::ShowEnd dry = record::RunShow(options.Script, dryHost, drySound,
                                              [](const record::ShownScreen&, uint64_t) {});
  if (dry.ExitCode != 0) throw record::EncodeError(ShowFailure(dry));
  // The presenter shows these on its screen and goes on without the music; so does the video.
  for (const std::string& failure : dry.MusicFailures) {
    std::fprintf(stderr, "kov0793-record: %s\n", host::Escaped(failure).c_str());
  }
  uint64_t lengthUs = dry.EndUs + TailUs;
  if (options.Seconds) lengthUs = std::min(lengthUs, uint64_t(*options.Seconds * 1e6));

  Progress progress(lengthUs);
  host::HeadlessHost host;
  player::CaptureOutput capture(
      host, gif ? player::CaptureOutput::Keep::Nothing : player::CaptureOutput::Keep::Sound);
  SoundFeed sound(capture, encoder);
  record::FrameSampler sampler(settings.Fps, lengthUs, [&](int64_t, std::span<const uint8_t> rgba) {
    encoder.AddFrame(rgba);
  });
  const auto presented = [&](const record::ShownScreen& shown, uint64_t nowUs) {
    sampler.Presented(shown, nowUs);
    if (!gif) sound.FeedUntil(std::min(nowUs, lengthUs));
    progress.At(std::min(nowUs, lengthUs));
  };
  const record::ShowEnd end = record::RunShow(options.Script, host, capture, presented);
  if (end.ExitCode != 0) throw record::EncodeError(ShowFailure(end));
  sampler.Presented(end.LastScreen, end.EndUs);
  sampler.SampleUntil(lengthUs);
  if (!gif) sound.PadUntil(lengthUs);
  progress.At(lengthUs);
  encoder.Finish();
  progress.Done();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (app::AnsweredHelpOrVersion({argv + 1, size_t(argc - 1)}, "kov0793-record", Usage)) {
    return 0;
  }
  try {
    return Record(ParseOptions(argc, argv));
  } catch (const BadInput& bad) {
    std::fprintf(stderr, "kov0793-record: %s\n", host::Escaped(bad.Line).c_str());
    return 2;
  } catch (const record::EncodeError& error) {
    std::fprintf(stderr, "kov0793-record: %s\n", host::Escaped(error.what()).c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "kov0793-record: %s\n", host::Escaped(error.what()).c_str());
    return 1;
  }
}
