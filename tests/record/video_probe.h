#pragma once
// Reading a video file back with FFmpeg's own programs: its streams through ffprobe, its
// frames and its sound decoded by ffmpeg; and the files a recording left.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/commands.h"
#include "support/tone_analysis.h"

namespace record_test {

inline bool HaveFfmpeg() {
  return test_support::HaveCommand("ffprobe") && test_support::HaveCommand("ffmpeg");
}

#define SKIP_WITHOUT_FFMPEG()     \
  if (!record_test::HaveFfmpeg()) \
  GTEST_SKIP() << "ffprobe and ffmpeg are needed (scripts/install-deps --test)"

// The names of the files in a directory: what a recording left behind.
inline std::vector<std::filesystem::path> Files(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    files.push_back(entry.path().filename());
  return files;
}

inline std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// One stream's fields as ffprobe prints them ("codec_name" -> "h264").
using Fields = std::map<std::string, std::string>;

inline Fields Stream(const std::filesystem::path& file, const std::string& which) {
  const std::string out = test_support::CommandOutput(
      "ffprobe -v error -select_streams " + which +
      " -show_entries stream=codec_name,width,height,r_frame_rate,avg_frame_rate,"
      "sample_rate,channels,display_aspect_ratio,pix_fmt:format=duration "
      "-of default=noprint_wrappers=1 " +
      Quoted(file));
  Fields fields;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    const size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

// Frame number index (from 0) as RGB, decoded at the file's own size.
inline std::vector<uint8_t> DecodedFrame(const std::filesystem::path& file, int index) {
  const std::string out = test_support::CommandOutput(
      "ffmpeg -nostdin -v error -i " + Quoted(file) + " -vf 'select=eq(n\\," +
      std::to_string(index) + ")' -vsync 0 -frames:v 1 -f rawvideo -pix_fmt rgb24 -");
  return {out.begin(), out.end()};
}

// The whole sound as interleaved stereo float at the capture rate, as test_support::Rms reads it.
inline std::vector<float> DecodedSound(const std::filesystem::path& file) {
  const std::string out = test_support::CommandOutput("ffmpeg -nostdin -v error -i " +
                                                      Quoted(file) + " -vn -f f32le -ac 2 -ar " +
                                                      std::to_string(player::CaptureRate) + " -");
  std::vector<float> samples(out.size() / sizeof(float));
  std::memcpy(samples.data(), out.data(), samples.size() * sizeof(float));
  return samples;
}

// Peak signal to noise over RGB, in dB; infinite when equal.
inline double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size() || a.empty()) return 0;
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 / (sum / double(a.size())));
}

}  // namespace record_test
