/*
 * Encodes small moving pictures and a tone, then reads the files back with FFmpeg's tools to
 * compare codecs, sizes, lengths, colours and loudness. Small gives settings that suit each
 * format, and Stripes draws frames whose colours are known, so a decoded GIF frame can be compared
 * byte for byte. An encoder takes frames and sound, then Finish; the tests probe the file once the
 * encoder's scope has closed. Other tests cover outputs that cannot be opened, recordings dropped
 * before Finish, and the finished file's permissions.
 */
#include "record/encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "support/temp_dir.h"
#include "video_probe.h"

namespace {

namespace fs = std::filesystem;
using record::EncodeError;
using record::Format;
using record::VideoSettings;
using record_test::Files;

class EncoderTest : public test_support::InTempDir {};

// A GIF has to keep the source's 64 x 40, while the other formats are enlarged to 96 x 72.
VideoSettings Small(Format kind) {
  VideoSettings s;
  s.Kind = kind;
  s.SourceWidth = 64;
  s.SourceHeight = 40;
  s.Width = kind == Format::Gif ? 64 : 96;
  s.Height = kind == Format::Gif ? 40 : 72;
  s.Fps = 30;
  return s;
}

// Stripes of 16 colours moved by shift pixels, their red dimmed by dim steps.
std::vector<uint8_t> Stripes(int width, int height, int shift, int dim = 0) {
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Each stripe is 4 pixels wide, so 64 pixels show all 16 colours once; x = 5 with shift 3
      // falls in stripe 2.
      const int c = ((x + shift) / 4) % 16;
      uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
      // Bits 4, 2 and 1 of the colour number switch on red, green and blue at 170, and bit 8 adds
      // 85 to all three: 12 gives 255, 85, 85.
      p[0] = uint8_t((c & 4 ? 170 : 0) + (c & 8 ? 85 : 0) - dim);
      p[1] = uint8_t((c & 2 ? 170 : 0) + (c & 8 ? 85 : 0));
      p[2] = uint8_t((c & 1 ? 170 : 0) + (c & 8 ? 85 : 0));
      p[3] = 255;
    }
  }
  return rgba;
}

// Drops the alpha byte, since decoded frames are compared as three bytes a pixel.
std::vector<uint8_t> Rgb(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> rgb;
  for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
  return rgb;
}

TEST(FormatOf, ByTheExtensionInAnyCase) {
  // Only the last extension counts, and it needs its dot: "x.mp4.tmp" and "mp4" have no format.
  const std::vector<std::pair<const char*, std::optional<Format>>> cases = {
      {"show.mp4", Format::Mp4}, {"a/b/SHOW.MP4", Format::Mp4}, {"x.webm", Format::WebM},
      {"x.gif", Format::Gif},    {"x.Gif", Format::Gif},        {"x.avi", std::nullopt},
      {"mp4", std::nullopt},     {"x.mp4.tmp", std::nullopt},   {"x.", std::nullopt},
  };
  for (const auto& [name, format] : cases) EXPECT_EQ(record::FormatOf(name), format) << name;
}

// Every frame of a GIF decodes to exactly the colours handed in: frames of the base colours
// stored as changes, and a fade's frames, of colours of their own, whole.
TEST_F(EncoderTest, AGifKeepsEveryColourExactly) {
  SKIP_WITHOUT_FFMPEG();
  VideoSettings s = Small(Format::Gif);
  // The first row's 16 stripes, 4 pixels each, are the base colours.
  const std::vector<uint8_t> first = Stripes(s.Width, s.Height, 0);
  // One pixel from each stripe, packed with red highest: 255, 85, 85 becomes 0xFF5555.
  for (size_t x = 0; x < 64; x += 4) {
    const uint8_t* p = &first[x * 4];
    s.GifColours.push_back(uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
  }
  // The stripes move on the base colours, then dim step by step, then move on again.
  constexpr int Frames = 24;
  const auto frame = [&](int n) {
    // Frames 8 to 15 are dimmed by 1 to 8 steps, which takes them off the base colours; frame 16
    // is back on them.
    return Stripes(s.Width, s.Height, n, n >= 8 && n < 16 ? n - 7 : 0);
  };
  {
    record::Encoder encoder("stripes.gif", s);
    for (int n = 0; n < Frames; ++n) encoder.AddFrame(frame(n));
    encoder.Finish();
  }
  record_test::Fields video = record_test::Stream("stripes.gif", "v:0");
  EXPECT_EQ(video["codec_name"], "gif");
  EXPECT_EQ(video["width"], "64");
  // GIF frame times are whole hundredths of a second, so 24 frames at 30 a second come only close
  // to 0.8 s.
  EXPECT_NEAR(std::stod(video["duration"]), Frames / 30.0, 0.02);
  for (int n = 0; n < Frames; ++n) {
    EXPECT_EQ(record_test::DecodedFrame("stripes.gif", n), Rgb(frame(n))) << "frame " << n;
  }
}

TEST_F(EncoderTest, Mp4AndWebMCarryBothStreams) {
  SKIP_WITHOUT_FFMPEG();
  const std::vector<std::tuple<Format, const char*, const char*, const char*>> kinds = {
      {Format::Mp4, "x.mp4", "h264", "aac"}, {Format::WebM, "x.webm", "vp9", "opus"}};
  for (const auto& [kind, name, videoCodec, audioCodec] : kinds) {
    const VideoSettings s = Small(kind);
    {
      record::Encoder encoder(name, s);
      const std::vector<float> tone = [] {
        // One second of interleaved stereo; i / 2 gives both sides of a frame the same value.
        // Added twice, it matches the 60 video frames' 2 seconds.
        std::vector<float> t(48000 * 2);
        for (size_t i = 0; i < t.size(); ++i) t[i] = 0.5f * std::sin(float(i / 2) * 0.05f);
        return t;
      }();
      // Frames are handed over at the source size; the encoder does the enlarging. All the video
      // comes before any sound, so the encoder must cope with one stream running 2 seconds ahead.
      for (int n = 0; n < 60; ++n) encoder.AddFrame(Stripes(s.SourceWidth, s.SourceHeight, n));
      encoder.AddAudio(tone);
      encoder.AddAudio(tone);
      encoder.Finish();
    }
    record_test::Fields video = record_test::Stream(name, "v:0");
    record_test::Fields audio = record_test::Stream(name, "a:0");
    EXPECT_EQ(video["codec_name"], videoCodec);
    EXPECT_EQ(video["width"], "96");
    EXPECT_EQ(video["height"], "72");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(audio["codec_name"], audioCodec);
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], "2");
    EXPECT_NEAR(std::stod(video["duration"]), 2.0, 0.05) << name;
    // A sine of amplitude 0.5 has an RMS of about 0.354; 0.3 leaves room for the lossy codecs.
    EXPECT_GT(test_support::Rms(record_test::DecodedSound(name), 0.5, 1.5), 0.3) << name;
  }
}

TEST_F(EncoderTest, AnOutputThatCannotBeWrittenIsToldAtOnce) {
  fs::create_directory("folder");
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"missing/x.mp4", "cannot write missing/x.mp4: No such file or directory"},
      {"folder", "cannot write folder: it is a folder"},
      {"folder/../missing/x.gif",
       "cannot write folder/../missing/x.gif: No such file or directory"},
  };
  for (const auto& [name, message] : cases) {
    try {
      record::Encoder encoder(name, Small(Format::Mp4));
      // Reached only if the constructor did not throw: the error must come on opening, before any
      // frame.
      ADD_FAILURE() << name << " opened";
    } catch (const EncodeError& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
  EXPECT_EQ(Files("."), std::vector<fs::path>{"folder"});
  EXPECT_TRUE(fs::is_empty("folder"));
}

TEST_F(EncoderTest, NothingStaysOfARecordingNotFinished) {
  {
    record::Encoder encoder("cut.mp4", Small(Format::Mp4));
    encoder.AddFrame(Stripes(64, 40, 0));
    // The temporary file lies in the output's own folder, so the listing after the scope would
    // show it if it stayed.
    EXPECT_EQ(fs::path(encoder.TemporaryPath()).parent_path(), fs::path("."));
    EXPECT_TRUE(fs::exists(encoder.TemporaryPath()));
  }
  EXPECT_TRUE(Files(".").empty());
}

TEST_F(EncoderTest, TheFinishedFileHasTheUsualPermissions) {
  {
    record::Encoder encoder("done.gif", Small(Format::Gif));
    encoder.AddFrame(Stripes(64, 40, 0));
    encoder.Finish();
  }
  EXPECT_EQ(Files("."), std::vector<fs::path>{"done.gif"});
  // The mask can only be read by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 the file must have 0644.
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(int(fs::status("done.gif").permissions()), 0666 & ~int(mask));
}

TEST_F(EncoderTest, AGifKeepsThePicturesSize) {
  VideoSettings s = Small(Format::Gif);
  // The source stays 64 wide, so this asks for an enlarged GIF, which must be refused before a
  // file is left behind.
  s.Width = 96;
  EXPECT_THROW(record::Encoder("big.gif", s), EncodeError);
  EXPECT_TRUE(Files(".").empty());
}

}  // namespace
