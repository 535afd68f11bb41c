#pragma once
// The parts of a four-channel MOD file the player reads and patches before the engine sees
// it: 31 sample headers, the order list, the signature at byte 1080, the patterns, the samples.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace player {

struct ModLayout {
  size_t Patterns = 0;
  // Bytes the header announces: header, patterns and sample data; the file may hold more.
  size_t AnnouncedBytes = 0;
};

// The layout of a four-channel MOD with 31 samples, or nothing when data is not one or ends
// before the data its header announces.
std::optional<ModLayout> ReadModLayout(std::span<const uint8_t> data);

// Takes the plain volume slide (effect A) out of every note; 5xy and 6xy keep theirs.
void RemoveVolumeSlides(std::span<uint8_t> data, const ModLayout& layout);

// Makes the song go on from its first order position after its last, whatever restart
// position the file names.
void RestartAtFirstPosition(std::span<uint8_t> data);

}  // namespace player
