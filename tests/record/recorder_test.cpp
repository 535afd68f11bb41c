// The recorder as a user runs it, its files read back with FFmpeg's own programs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "host/picture/renderer.h"
#include "player/capture_output.h"
#include "record/dot_scaler.h"
#include "record/show.h"
#include "support/commands.h"
#include "support/temp_dir.h"
#include "video_probe.h"

namespace {

namespace fs = std::filesystem;
using record_test::Files;
using record_test::Quoted;

class RecorderTest : public test_support::InTempDir {
 protected:
  // The recorder's exit status; its standard error in errors.
  int Record(const std::string& args, std::string* errors = nullptr) {
    int status = 0;
    const std::string err = test_support::CommandOutput(
        std::string(KOV_RECORD) + " --pack " + Quoted(KOV_PACK) + " " + args + " 2>&1 >/dev/null",
        &status);
    if (errors) *errors = err;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The headless run's own frame of a tick, as the recorder samples it.
std::vector<uint8_t> ShowFrame(const record::ShowScript& script, int fps, int tick) {
  const fs::path previous = fs::current_path();
  fs::current_path(KOV_PACK);
  std::vector<uint8_t> rgba;
  const uint64_t atUs = record::FrameSampler::TickUs(tick, fps);
  record::FrameSampler sampler(fps, atUs + 1, [&](int64_t index, std::span<const uint8_t> p) {
    if (index == tick) rgba.assign(p.begin(), p.end());
  });
  host::HeadlessHost h;
  player::CaptureOutput sound(h);
  const record::ShowEnd end = record::RunShow(
      script, h, sound,
      [&](const record::ShownScreen& s, uint64_t nowUs) { sampler.Presented(s, nowUs); });
  sampler.Presented(end.LastScreen, end.EndUs);
  sampler.SampleUntil(atUs + 1);
  fs::current_path(previous);
  return rgba;
}

std::vector<uint8_t> RgbOf(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
  return rgb;
}

// The enlargement the MP4 and WebM frames start from, as RGB.
std::vector<uint8_t> Enlarged(const std::vector<uint8_t>& rgba) {
  record::DotScaler scaler(host::ImageWidth, host::ImageHeight, 960, 720);
  std::vector<uint8_t> bgr(960 * 720 * 3), scratch;
  scaler.Scale(rgba, 0, 720, bgr, scratch);
  for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);
  return bgr;
}

// A short show: the menu (4 s), 3 s of intro, the file menu and Exit, then a second of black.
constexpr const char* ShortShow = "--intro 3";
record::ShowScript ShortScript() {
  record::ShowScript s;
  s.IntroMs = 3'000;
  return s;
}

TEST_F(RecorderTest, AnMp4OfTheWholeShortShow) {
  SKIP_WITHOUT_FFMPEG();
  std::string errors;
  ASSERT_EQ(Record(std::string(ShortShow) + " --fps 30 show.mp4", &errors), 0) << errors;
  EXPECT_EQ(errors, "") << "quiet when standard error is no terminal";
  EXPECT_EQ(Files("."), std::vector<fs::path>{"show.mp4"});

  record_test::Fields video = record_test::Stream("show.mp4", "v:0");
  record_test::Fields audio = record_test::Stream("show.mp4", "a:0");
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["width"], "960");
  EXPECT_EQ(video["height"], "720");
  EXPECT_EQ(video["display_aspect_ratio"], "4:3");
  EXPECT_EQ(video["r_frame_rate"], "30/1");
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "48000");
  EXPECT_EQ(audio["channels"], "2");

  // The show's own length: its run in virtual time, and the second of black after it.
  host::HeadlessHost h;
  player::CaptureOutput sound(h);
  const fs::path here = fs::current_path();
  fs::current_path(KOV_PACK);
  const record::ShowEnd end =
      record::RunShow(ShortScript(), h, sound, [](const record::ShownScreen&, uint64_t) {});
  fs::current_path(here);
  const double length = double(end.EndUs) / 1e6 + 1;
  EXPECT_NEAR(std::stod(video["duration"]), length, 0.05);

  // The music plays in the intro; after Exit it has been ramped down and stopped.
  const std::vector<float> heard = record_test::DecodedSound("show.mp4");
  EXPECT_NEAR(double(heard.size()) / 2 / 48000, length, 0.05);
  const double intro = double(record::IntroStartMs(ShortScript())) / 1000;
  EXPECT_GT(test_support::Rms(heard, intro + 0.5, intro + 2.5), 0.02);
  EXPECT_LT(test_support::Rms(heard, length - 0.8, length), 0.0005);

  // Frames at fixed times: the device menu, the intro, the file menu, the black after Exit.
  for (const double t : {1.5, intro + 1.0, intro + 2.9, intro + 5.0, length - 0.5}) {
    const int index = int(t * 30);
    const std::vector<uint8_t> expected = Enlarged(ShowFrame(ShortScript(), 30, index));
    const double psnr = record_test::Psnr(record_test::DecodedFrame("show.mp4", index), expected);
    EXPECT_GT(psnr, 34) << "at " << t << " s";
  }
}

TEST_F(RecorderTest, AWebMAtSeventyFramesASecondCutShort) {
  SKIP_WITHOUT_FFMPEG();
  std::string errors;
  ASSERT_EQ(Record("--seconds 2.5 show.webm", &errors), 0) << errors;
  record_test::Fields video = record_test::Stream("show.webm", "v:0");
  record_test::Fields audio = record_test::Stream("show.webm", "a:0");
  EXPECT_EQ(video["codec_name"], "vp9");
  EXPECT_EQ(video["r_frame_rate"], "70/1");
  EXPECT_EQ(audio["codec_name"], "opus");
  EXPECT_NEAR(std::stod(video["duration"]), 2.5, 0.05);
  const int index = 70 * 2;
  const double psnr = record_test::Psnr(record_test::DecodedFrame("show.webm", index),
                                        Enlarged(ShowFrame({}, 70, index)));
  EXPECT_GT(psnr, 30);
}

// A GIF holds the dots as they are, in exactly the colours the window shows, at 4:3.
TEST_F(RecorderTest, AGifIsExactlyTheShowsFrames) {
  SKIP_WITHOUT_FFMPEG();
  std::string errors;
  ASSERT_EQ(Record("--intro 1 --seconds 6.5 intro.gif", &errors), 0) << errors;
  record_test::Fields video = record_test::Stream("intro.gif", "v:0");
  EXPECT_EQ(video["codec_name"], "gif");
  EXPECT_EQ(video["width"], "720");
  EXPECT_EQ(video["height"], "400");
  EXPECT_EQ(video["r_frame_rate"], "30/1");
  EXPECT_EQ(record_test::Stream("intro.gif", "a").count("codec_name"), 0u) << "no sound";
  EXPECT_NEAR(std::stod(video["duration"]), 6.5, 0.05);
  record::ShowScript script;
  script.IntroMs = 1'000;
  // The menu fading in, its bar moved, the intro, and the fade out of it.
  for (const int index : {3, 45, 130, 160, 152, 175}) {
    EXPECT_EQ(record_test::DecodedFrame("intro.gif", index), RgbOf(ShowFrame(script, 30, index)))
        << "frame " << index;
  }
}

// Bad input: one line on standard error, a non-zero exit, and no file.
TEST_F(RecorderTest, BadInputIsToldOnOneLineAndLeavesNothing) {
  fs::create_directory("out");
  fs::create_directory("out.mp4");
  const fs::path out = fs::absolute("out");
  const std::string o = out.string();
  // A pack whose site list cannot be read: the viewer's read fails.
  const std::string broken = fs::absolute("broken").string();
  fs::copy(KOV_PACK, broken);
  fs::remove(broken + "/KOV-0793.SIT");
  fs::create_directory(broken + "/KOV-0793.SIT");
  const std::string partial = fs::absolute("partial").string();
  fs::copy(KOV_PACK, partial);
  fs::remove(partial + "/KOV2.DAT");
  const std::string sample =
      "the sample pack is in " + fs::path(KOV_PACK).lexically_normal().string() + "\n";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {o + "/show.avi", o + "/show.avi: not a kind of video this makes (.mp4, .webm or .gif)\n"},
      {o + "/missing/show.mp4",
       "cannot write " + o + "/missing/show.mp4: No such file or directory\n"},
      {"/proc/version/show.mp4", "cannot write /proc/version/show.mp4: Not a directory\n"},
      {o + ".mp4", "cannot write " + o + ".mp4: it is a folder\n"},
      {"--pack " + o + "/nowhere " + o + "/show.mp4", "no pack folder " + o + "/nowhere\n"},
      {"--pack " + o + " " + o + "/show.mp4",
       "no pack in " + o +
           ": KOV1.DAT, KOV2.DAT, KOV-0793.NFO, KOV-0793.SIT and KOV-0793.MEM are missing; " +
           sample},
      {"--pack " + partial + "/ " + o + "/show.mp4",
       "no pack in " + partial + ": KOV2.DAT is missing; " + sample},
      {"--pack " + broken + " --files --intro 1 " + o + "/show.gif",
       "the show ended early (exit code 5): Runtime error 005 at 0A1C:0127.\n"},
      {"--fps 50 " + o + "/show.mp4", "--fps: 70, 60 or 30\n"},
      {"--fps 70 " + o + "/show.gif",
       "--fps: a GIF's frame times are hundredths of a second: 30 only\n"},
      {"--device gus " + o + "/show.mp4",
       "--device: gus is none of none, speaker, dac, sb, sbpro, disney\n"},
      {"--rate 22500 " + o + "/show.mp4", "--rate: the menu steps by 1000\n"},
      {"--seconds " + o + "/show.mp4",
       "--seconds: " + o + "/show.mp4 is not a number from 0.1 to 1e+06\n"},
      {"--colour " + o + "/show.mp4", "unknown option --colour (see --help)\n"},
      {"", "no OUTPUT given (see --help)\n"},
  };
  for (const auto& [args, message] : cases) {
    std::string errors;
    EXPECT_NE(Record(args, &errors), 0) << args;
    EXPECT_EQ(errors, "kov0793-record: " + message) << args;
    EXPECT_TRUE(fs::is_empty(out)) << args;
  }
}

TEST_F(RecorderTest, HelpSaysWhatItDoes) {
  int status = 0;
  const std::string help =
      test_support::CommandOutput(std::string(KOV_RECORD) + " --help", &status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(help.find("usage: kov0793-record [options] OUTPUT"), std::string::npos);
  for (const char* option :
       {"--pack", "--device", "--rate", "--intro", "--files", "--seconds", "--fps"}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

// Ended by any signal whose default ends a process, it leaves no partial file; a stop asked
// for (INT, TERM, HUP) says so in one line. SIGXFSZ comes from the file size limit itself.
TEST_F(RecorderTest, ASignalLeavesNoPartialFile) {
  const std::string stopped = "kov0793-record: stopped; nothing was written to out/long.mp4\n";
  const std::vector<std::pair<int, std::string>> cases = {
      {SIGINT, stopped}, {SIGTERM, stopped}, {SIGHUP, stopped}, {SIGQUIT, ""}, {SIGUSR1, ""},
      {SIGUSR2, ""},     {SIGALRM, ""},      {SIGPIPE, ""},     {SIGXFSZ, ""}, {SIGRTMIN, ""},
  };
  fs::create_directory("out");
  for (const auto& [signal, told] : cases) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      freopen("errors", "w", stderr);
      const rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      if (signal == SIGXFSZ) {
        const rlimit small{256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &small);
      }
      execl(KOV_RECORD, KOV_RECORD, "--pack", KOV_PACK, "out/long.mp4", nullptr);
      _exit(127);
    }
    // As soon as its temporary file is there, before the codecs are open.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool made = false;
    while (signal != SIGXFSZ && !made && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      made = !Files("out").empty();
    }
    EXPECT_TRUE(made || signal == SIGXFSZ) << strsignal(signal);
    if (signal != SIGXFSZ) kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
    EXPECT_TRUE(Files("out").empty()) << strsignal(signal);
    std::ifstream errors("errors");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(errors), {}), told) << strsignal(signal);
  }
}

// A damaged module plays as silence, as in the presenter, which shows "Not a mod" and goes
// on; the recorder says which module it was.
TEST_F(RecorderTest, ADamagedModuleIsNamed) {
  for (const char* module : {"KOV1.DAT", "KOV2.DAT"}) {
    fs::remove_all("pack");
    fs::copy(KOV_PACK, "pack");
    fs::resize_file(fs::path("pack") / module, 100);
    std::string errors;
    int status = 0;
    errors = test_support::CommandOutput(
        std::string(KOV_RECORD) + " --pack pack --intro 1 --seconds 1 out.gif 2>&1 >/dev/null",
        &status);
    EXPECT_EQ(status, 0) << module;
    EXPECT_EQ(errors, "kov0793-record: " + std::string(module) + ": Not a mod\n");
    EXPECT_TRUE(fs::exists("out.gif")) << module;
  }
}

// On a terminal, standard error shows a bar with the percentage, the time taken and the time
// left, shortened to the terminal's width rather than wrapped; `script` gives the recorder
// one, of a width set with stty.
TEST_F(RecorderTest, AProgressBarOnATerminal) {
  if (!test_support::HaveCommand("script")) GTEST_SKIP() << "script (bsdutils) is needed";
  struct Width {
    int Columns;
    std::string Last;  // how the last update starts
    bool Times;        // and whether it goes on with the time taken and left
  };
  const std::vector<Width> widths = {
      {100, "[##############################] 100%  ", true},
      {50, "[#################] 100%  ", true},
      {40, "100%  ", true},
      {12, "100%\x1b[K\n", false},
  };
  for (const Width& width : widths) {
    const std::string command = "stty cols " + std::to_string(width.Columns) + "; " +
                                std::string(KOV_RECORD) + " --pack " + Quoted(KOV_PACK) +
                                " --seconds 3 --fps 30 bar.gif";
    std::string out =
        test_support::CommandOutput("script -qec " + Quoted(command) + " /dev/null </dev/null");
    EXPECT_TRUE(fs::exists("bar.gif"));
    // The pty sends a line end as CR LF.
    for (size_t at; (at = out.find("\r\n")) != std::string::npos;) out.erase(at, 1);
    // Each update goes back to the line's start, draws, and clears the rest: never past the
    // last column but one, and no line end until the last.
    std::vector<std::string> updates;
    std::istringstream drawn(out);
    for (std::string update; std::getline(drawn, update, '\r');) {
      if (!update.empty()) updates.push_back(update);
    }
    ASSERT_FALSE(updates.empty()) << width.Columns;
    for (size_t i = 0; i < updates.size(); ++i) {
      const std::string& update = updates[i];
      const bool last = i + 1 == updates.size();
      EXPECT_EQ(update.find('\n'), last ? update.size() - 1 : std::string::npos) << update;
      const std::string text = update.substr(0, update.find("\x1b[K"));
      EXPECT_EQ(update.substr(text.size()), last ? "\x1b[K\n" : "\x1b[K") << update;
      EXPECT_LT(text.size(), size_t(width.Columns)) << update;
    }
    EXPECT_EQ(updates.back().rfind(width.Last, 0), 0u) << updates.back();
    EXPECT_EQ(updates.back().find(" elapsed, ") != std::string::npos, width.Times)
        << updates.back();
  }
}

// Reading a video back leaves the standard input of whatever runs the tests unread.
TEST_F(RecorderTest, ReadingAVideoBackLeavesStandardInputAlone) {
  SKIP_WITHOUT_FFMPEG();
  ASSERT_EQ(std::system("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=64x48:duration=0.2 "
                        "-f lavfi -i sine=duration=0.2 clip.mp4"),
            0);
  int typed[2];
  ASSERT_EQ(pipe(typed), 0);
  ASSERT_EQ(write(typed[1], "kept\n", 5), 5);
  close(typed[1]);
  const int stdinBefore = dup(STDIN_FILENO);
  dup2(typed[0], STDIN_FILENO);
  const bool decoded = !record_test::DecodedFrame("clip.mp4", 0).empty() &&
                       !record_test::DecodedSound("clip.mp4").empty();
  char left[8] = {};
  const ssize_t n = read(typed[0], left, sizeof left);
  dup2(stdinBefore, STDIN_FILENO);
  close(stdinBefore);
  close(typed[0]);
  EXPECT_TRUE(decoded);
  EXPECT_EQ(std::string(left, size_t(std::max<ssize_t>(n, 0))), "kept\n");
}

}  // namespace
