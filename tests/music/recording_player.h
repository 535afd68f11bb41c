#pragma once
// A module player that plays nothing and records every call with the console's virtual time.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace music_test {

struct PlayerCall {
  std::string Op;              // "Init", "Volumes", "Play", "Stop"
  std::vector<uint16_t> Args;  // volumes, or device, mixRate, skipVolumeSlides, repeatMode
  std::string FileName;
  uint64_t AtUs = 0;
};

// Installs it with no calls recorded; a file plays with status 0 unless told otherwise.
void InstallRecordingPlayer();
void AnswerPlayWith(const std::string& fileName, uint16_t status);
const std::vector<PlayerCall>& RecordedCalls();
// The recorded operations only, in order.
std::vector<std::string> RecordedOps();

}  // namespace music_test
