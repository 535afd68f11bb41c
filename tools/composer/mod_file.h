#pragma once
// Lays a score out as a four-channel ProTracker module.

#include <cstdint>
#include <vector>

#include "score.h"

namespace composer {

// Byte offsets of the "M.K." layout.
constexpr int SampleHeaderOffset = 20;
constexpr int SampleHeaderSize = 30;
constexpr int SongLengthOffset = 950;
constexpr int OrderOffset = 952;
constexpr int MagicOffset = 1080;
constexpr int PatternOffset = 1084;
constexpr int PatternSize = PatternRows * Channels * 4;

// The whole module file: header, patterns, then the synthesised samples in slot order.
std::vector<uint8_t> BuildModule(const Score& score);

}  // namespace composer
