// Any bytes as a module file, through what the player does before the engine sees it: the
// header check, then the volume-slide and restart patches, which must stay inside the file
// and touch nothing but pattern cells and the restart byte.
#include <cstdlib>
#include <vector>

#include "player/mod_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // On the heap at its exact size, so the address sanitizer sees any stray access.
  std::vector<uint8_t> file(data, data + size);
  const std::optional<player::ModLayout> layout = player::ReadModLayout(file);
  if (!layout) return 0;
  if (layout->AnnouncedBytes > size || layout->Patterns == 0) std::abort();

  player::RemoveVolumeSlides(file, *layout);
  player::RestartAtFirstPosition(file);
  // Header (20 + 31 x 30 sample headers + length, restart, 128 orders, signature) = 1084.
  constexpr size_t PatternStart = 1084;
  constexpr size_t RestartByte = 951;
  const size_t patternEnd = PatternStart + layout->Patterns * 1024;
  for (size_t i = 0; i < size; ++i) {
    const bool patchable = i == RestartByte || (i >= PatternStart && i < patternEnd);
    if (!patchable && file[i] != data[i]) std::abort();
  }
  return 0;
}
