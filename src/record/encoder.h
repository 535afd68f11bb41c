#pragma once
// Pictures and sound into a video file through Debian's FFmpeg libraries: MP4 (H.264 and
// AAC), WebM (VP9 and Opus) or GIF (each frame's own colours exactly, no dithering). The file
// is written under a temporary name in the output's folder and renamed into place only when
// it is complete, so a failed or cut-short recording leaves nothing behind.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace record {

enum class Format { Mp4, WebM, Gif };

// The format an output's extension asks for: .mp4, .webm or .gif (any case).
std::optional<Format> FormatOf(const std::filesystem::path& output);

struct VideoSettings {
  Format Kind = Format::Mp4;
  int SourceWidth = 0;  // the RGBA pictures handed in
  int SourceHeight = 0;
  int Width = 0;  // the frames in the file; pictures are box-filtered onto them (not GIF)
  int Height = 0;
  int AspectWidth = 4;  // the shape the frames are shown at
  int AspectHeight = 3;
  int Fps = 70;
  int AudioRate = 48000;  // interleaved stereo float; 0 for none (always none in a GIF)
  // GIF: the colours most frames are made of, at most 254, 0xRRGGBB. They form the file's one
  // palette, and a frame of only these is stored as its changes from the frame before; a
  // frame with other colours carries a palette of its own and is stored whole.
  std::vector<uint32_t> GifColours;
};

// One line that says what went wrong.
struct EncodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Encoder {
 public:
  // Told the temporary file's name as the file is made, with signals held, so that a signal
  // handler that removes the file knows its name before any signal can end the program.
  using TemporaryMade = std::function<void(const std::string& path)>;

  // Opens the temporary file and the codecs; throws EncodeError.
  Encoder(const std::filesystem::path& output, const VideoSettings& settings,
          const TemporaryMade& made = {});
  // Removes the temporary file unless Finish succeeded.
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // The next frame, SourceWidth x SourceHeight RGBA pixels.
  void AddFrame(std::span<const uint8_t> rgba);
  // More sound, left and right interleaved.
  void AddAudio(std::span<const float> stereo);
  // Flushes the codecs, completes the file and gives it the output's name.
  void Finish();

  // Temporary name of the file being written, for removal from a signal handler.
  const std::string& TemporaryPath() const;

 private:
  struct State;
  std::unique_ptr<State> State_;
};

}  // namespace record
