// CPU time per second of music: the engine player (engine at 44 kHz, the player's mix stage,
// resampling to 48 kHz), and openmpt123 rendering the same file at 44 kHz in a child process.
// What the mix stage's reconstruction low-pass leaves of a pure tone: the images above the
// device's band, and the treble at the highest rate.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/headless/headless.h"
#include "music/module_player.h"
#include "player/capture_output.h"
#include "player/engine_player.h"
#include "support/tone_analysis.h"

namespace {

constexpr int MusicSeconds = 20;
const std::filesystem::path Module = std::filesystem::path(KOV_TEST_MODULES) / "area3-game.mod";

bool HaveModule(benchmark::State& state) {
  if (std::filesystem::exists(Module)) return true;
  state.SkipWithError("the tecnoballz modules are missing (scripts/fetch-test-modules)");
  return false;
}

void ReportMusic(benchmark::State& state) {
  state.counters["music_s_per_cpu_s"] = benchmark::Counter(
      double(MusicSeconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void EnginePlayer44k(benchmark::State& state) {
  if (!HaveModule(state)) return;
  for (auto _ : state) {
    host::HeadlessHost host;
    player::CaptureOutput audio(host, player::CaptureOutput::Keep::Sound);
    player::InstallEnginePlayer(audio);
    music::InitPlayer();
    music::SetChannelVolumes(255, 255, 255, 255);
    uint16_t status = 0;
    music::PlayModuleFile(status, 7, 44000, 0, music::RepeatForever, Module.string());
    host.SleepUntilUs(uint64_t{MusicSeconds} * 1'000'000);
    music::StopPlayer();
    benchmark::DoNotOptimize(audio.Captured().data());
  }
  ReportMusic(state);
}
BENCHMARK(EnginePlayer44k)->Unit(benchmark::kMillisecond);

double ChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// openmpt123 writes the raw samples to its standard output, here /dev/null.
void Openmpt123At44k(benchmark::State& state) {
  if (!HaveModule(state)) return;
  const std::string seconds = std::to_string(MusicSeconds);
  const std::string file = Module.string();
  std::vector<std::string> args = {"openmpt123",   "--quiet", "--batch",    "--stdout",
                                   "--samplerate", "44000",   "--end-time", seconds,
                                   "--",           file};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    const double before = ChildrenCpuSeconds();
    pid_t child = 0;
    if (posix_spawnp(&child, "openmpt123", &actions, nullptr, argv.data(), environ) != 0) {
      state.SkipWithError("openmpt123 is not installed");
      break;
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("openmpt123 failed");
      break;
    }
    state.SetIterationTime(ChildrenCpuSeconds() - before);
  }
  posix_spawn_file_actions_destroy(&actions);
  ReportMusic(state);
}
// Timed by the child's CPU time, its start-up included.
BENCHMARK(Openmpt123At44k)->UseManualTime()->Unit(benchmark::kMillisecond);

// Counters: the strongest image under the tone and all of them under the band, in dB.
void MixStageImages(benchmark::State& state) {
  const auto device = uint16_t(state.range(0));
  const auto mixRate = uint16_t(state.range(1));
  const double hz = double(state.range(2));
  const double half = player::DeviceSoundFor(device, mixRate).RenderRate / 2.0;
  test_support::Spectrum spectrum;
  for (auto _ : state) spectrum = test_support::MixedToneSpectrum(device, mixRate, 48000, hz);
  state.counters["image_db_under_tone"] = spectrum.PeakDb(0, half) - spectrum.PeakDb(half, 24000);
  state.counters["images_db_under_band"] =
      spectrum.EnergyDb(0, half) - spectrum.EnergyDb(half, 24000);
}
// Disney's 7 kHz with a 2.5 kHz tone; the Sound Blaster at 10000 with a 4 kHz one.
BENCHMARK(MixStageImages)
    ->Args({11, 10000, 2500})
    ->Args({7, 10000, 4000})
    ->Unit(benchmark::kMillisecond);

// Counters: each tone's level against the engine's, in dB, the Sound Blaster at 44000.
void MixStageTreble(benchmark::State& state) {
  for (auto _ : state) {
    for (const int hz : {1000, 4000, 8000, 12000, 16000}) {
      const test_support::Spectrum spectrum = test_support::MixedToneSpectrum(7, 44000, 48000, hz);
      state.counters["db_at_" + std::to_string(hz / 1000) + "k"] =
          spectrum.EnergyDb(hz - 20, hz + 20) - test_support::ToneDb;
    }
  }
}
BENCHMARK(MixStageTreble)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
