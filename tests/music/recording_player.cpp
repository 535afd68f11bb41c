/*
 * Records what the music code asks of its player. The four installed functions append their
 * arguments and the virtual time to one shared list, and Play also answers from a table of
 * statuses by file name. Installing empties both, so answers are set after it. A console must be
 * running before any call, since its host gives the time.
 */
#include "recording_player.h"

#include "music/module_player.h"
#include "screen/console.h"

namespace music_test {
namespace {

struct RecordingState {
  std::vector<PlayerCall> Calls;
  std::map<std::string, uint16_t> Statuses;
};

RecordingState State;

void Record(std::string op, std::vector<uint16_t> args, std::string fileName = {}) {
  State.Calls.push_back(
      {std::move(op), std::move(args), std::move(fileName), screen::ConsoleHost().NowUs()});
}

void Init() {
  Record("Init", {});
}

void Volumes(uint16_t v1, uint16_t v2, uint16_t v3, uint16_t v4) {
  Record("Volumes", {v1, v2, v3, v4});
}

void Play(uint16_t& status, uint16_t device, uint16_t mixRate, uint16_t skipVolumeSlides,
          uint16_t repeatMode, std::string_view fileName) {
  Record("Play", {device, mixRate, skipVolumeSlides, repeatMode}, std::string(fileName));
  const auto answer = State.Statuses.find(std::string(fileName));
  // A file without an entry answers Playing.
  status = answer == State.Statuses.end() ? music::play_status::Playing : answer->second;
}

void Stop() {
  Record("Stop", {});
}

}  // namespace

void InstallRecordingPlayer() {
  State = RecordingState{};
  music::InstallModulePlayer({Init, Volumes, Play, Stop});
}

void AnswerPlayWith(const std::string& fileName, uint16_t status) {
  State.Statuses[fileName] = status;
}

// A live reference: later calls show up in it, and a new install empties it.
const std::vector<PlayerCall>& RecordedCalls() {
  return State.Calls;
}

std::vector<std::string> RecordedOps() {
  std::vector<std::string> ops;
  for (const PlayerCall& call : State.Calls) ops.push_back(call.Op);
  return ops;
}

}  // namespace music_test
