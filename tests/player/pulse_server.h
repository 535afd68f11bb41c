#pragma once
// A PulseAudio server of the test's own: its runtime folder and socket in the test's folder,
// one null sink (float, 48 kHz) recorded from its monitor by parec. This process's clients
// (SDL's audio) reach it through PULSE_SERVER; nothing reaches a server of the machine's.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/commands.h"
#include "support/files.h"

namespace player_test {

class PulseServer {
 public:
  PulseServer() = default;
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  ~PulseServer() {
    StopRecording();
    if (Server_ > 0) {
      kill(Server_, SIGTERM);
      waitpid(Server_, nullptr, 0);
    }
    for (const char* name : {"PULSE_SERVER", "PULSE_CLIENTCONFIG", "SDL_AUDIODRIVER"})
      unsetenv(name);
  }

  // Empty once the server answers; otherwise why it does not.
  std::string Start(const std::filesystem::path& dir) {
    for (const char* tool : {"pulseaudio", "parec", "pactl", "setpriv"})
      if (!test_support::HaveCommand(tool))
        return std::string(tool) + " is not installed (scripts/install-deps --test)";
    const std::filesystem::path run = dir / "pulse";
    std::filesystem::create_directory(run);
    chmod(run.c_str(), 0700);
    Log_ = dir / "pulse.log";
    // Shared memory between server and clients loses blocks here (PulseAudio's memfd bug
    // 824): blocks go over the socket.
    std::ofstream(dir / "client.conf") << "autospawn = no\nenable-shm = no\n";
    setenv("PULSE_CLIENTCONFIG", (dir / "client.conf").c_str(), 1);
    setenv("PULSE_SERVER", ("unix:" + (run / "native").string()).c_str(), 1);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    Server_ =
        Spawn({"env", "XDG_RUNTIME_DIR=" + run.string(), "HOME=" + dir.string(), "pulseaudio", "-n",
               "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "--realtime=no",
               "--high-priority=no", "--log-target=file:" + Log_.string(), "-L",
               "module-null-sink sink_name=kov format=float32le rate=48000 channels=2", "-L",
               "module-native-protocol-unix auth-anonymous=1 socket=" + (run / "native").string()});
    for (int tries = 0; tries < 100; ++tries) {
      int status = -1;
      test_support::CommandOutput("pactl info >/dev/null 2>&1", &status);
      if (status == 0) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "PulseAudio did not start: " + test_support::FileText(Log_);
  }

  // Records the sink's monitor into file; returns once sound (silence, so far) arrives.
  bool StartRecording(const std::filesystem::path& file) {
    Recording_ = file;
    Recorder_ = Spawn({"parec", "-d", "kov.monitor", "--format=float32le", "--rate=48000",
                       "--channels=2", "--latency-msec=20", "--raw", file.string()});
    for (int tries = 0; tries < 100; ++tries) {
      std::error_code error;
      const auto bytes = std::filesystem::file_size(file, error);
      if (!error && bytes > 9600) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // What the sink played since the recording started, interleaved stereo at 48 kHz, once the
  // last of it has reached the recorder.
  std::vector<float> StopRecording() {
    if (Recorder_ <= 0) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(Recorder_, SIGINT);
    waitpid(Recorder_, nullptr, 0);
    Recorder_ = -1;
    const std::string bytes = test_support::FileText(Recording_);
    std::vector<float> sound(bytes.size() / (2 * sizeof(float)) * 2);
    if (!sound.empty()) std::memcpy(sound.data(), bytes.data(), sound.size() * sizeof(float));
    return sound;
  }

  // The playback streams the server has now, by their numbers.
  static std::vector<std::string> PlaybackStreams() {
    std::istringstream lines(test_support::CommandOutput("pactl list short sink-inputs"));
    std::vector<std::string> streams;
    for (std::string line; std::getline(lines, line);)
      if (!line.empty()) streams.push_back(line.substr(0, line.find('\t')));
    return streams;
  }

 private:
  // Ended with this process, should the test die before it ends them.
  static pid_t Spawn(std::vector<std::string> args) {
    args.insert(args.begin(), {"setpriv", "--pdeathsig", "TERM", "--"});
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  pid_t Server_ = -1;
  pid_t Recorder_ = -1;
  std::filesystem::path Log_;
  std::filesystem::path Recording_;
};

}  // namespace player_test
