#include "player/mod_file.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace player {
namespace {

constexpr size_t SampleHeaders = 20;  // after the 20-byte title
constexpr size_t SampleHeaderBytes = 30;
constexpr size_t SampleLengthAt = 22;  // big-endian, in 16-bit words
constexpr size_t SampleCount = 31;
constexpr size_t SongLengthAt = 950;
constexpr size_t RestartAt = 951;
constexpr size_t OrdersAt = 952;
constexpr size_t OrderCount = 128;
constexpr size_t SignatureAt = 1080;
constexpr size_t PatternsAt = 1084;
constexpr size_t Channels = 4;
constexpr size_t PatternBytes = 64 * Channels * 4;  // 64 rows of 4-byte notes

// The signatures of the four-channel trackers' files.
constexpr std::array<std::string_view, 4> Signatures = {"M.K.", "M!K!", "FLT4", "4CHN"};

constexpr uint8_t VolumeSlide = 0xA;

}  // namespace

std::optional<ModLayout> ReadModLayout(std::span<const uint8_t> data) {
  if (data.size() < PatternsAt) return std::nullopt;
  const std::string_view signature(reinterpret_cast<const char*>(&data[SignatureAt]), 4);
  if (std::find(Signatures.begin(), Signatures.end(), signature) == Signatures.end())
    return std::nullopt;
  const uint8_t songLength = data[SongLengthAt];
  if (songLength == 0 || songLength > OrderCount) return std::nullopt;
  // Like the trackers, count every pattern the order list names, played or not.
  const auto orders = data.subspan(OrdersAt, OrderCount);
  ModLayout layout;
  layout.Patterns = size_t{*std::max_element(orders.begin(), orders.end())} + 1;
  size_t sampleBytes = 0;
  for (size_t s = 0; s < SampleCount; ++s) {
    const size_t at = SampleHeaders + s * SampleHeaderBytes + SampleLengthAt;
    sampleBytes += (size_t{data[at]} << 8 | data[at + 1]) * 2;
  }
  layout.AnnouncedBytes = PatternsAt + layout.Patterns * PatternBytes + sampleBytes;
  if (data.size() < layout.AnnouncedBytes) return std::nullopt;
  return layout;
}

void RemoveVolumeSlides(std::span<uint8_t> data, const ModLayout& layout) {
  auto notes = data.subspan(PatternsAt, layout.Patterns * PatternBytes);
  for (size_t at = 0; at < notes.size(); at += 4) {
    if ((notes[at + 2] & 0x0F) != VolumeSlide) continue;
    notes[at + 2] &= 0xF0;  // the high nibble is part of the sample number
    notes[at + 3] = 0;
  }
}

void RestartAtFirstPosition(std::span<uint8_t> data) {
  // The engine restarts at this byte when it names a position of the song; other values
  // (127 from ProTracker) already mean the first. Only a real restart position is changed,
  // so the engine's guess of the tracker that wrote the file stays as it was.
  if (data[RestartAt] < data[SongLengthAt]) data[RestartAt] = 0;
}

}  // namespace player
