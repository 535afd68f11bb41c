#include "record/encoder.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "host/core/signals_held.h"
#include "record/dot_scaler.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace record {
namespace {

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

void Check(int code, const std::string& what) {
  if (code < 0) throw EncodeError(what + ": " + AvError(code));
}

// What each format is made of; the codec settings favour speed at a quality where text stays
// sharp (x264's crf 20, VP9's realtime mode).
struct Recipe {
  const char* Muxer;
  const char* VideoCodec;
  const char* AudioCodec;  // nullptr: no sound
  int64_t AudioBitRate;
  std::vector<std::pair<const char*, const char*>> VideoOptions;
};

Recipe RecipeOf(Format kind) {
  switch (kind) {
    case Format::Mp4:
      return {"mp4", "libx264", "aac", 192'000, {{"preset", "veryfast"}, {"crf", "20"}}};
    case Format::WebM:
      // With a bit rate of 0, crf makes libvpx hold a constant quality instead of aiming at a
      // rate; row-mt and tile-columns let several threads share one frame.
      return {"webm",
              "libvpx-vp9",
              "libopus",
              128'000,
              {{"deadline", "realtime"},
               {"cpu-used", "8"},
               {"crf", "32"},
               {"b", "0"},
               {"row-mt", "1"},
               {"tile-columns", "2"}}};
    case Format::Gif:
      break;
  }
  return {"gif", "gif", nullptr, 0, {}};
}

// Packed as FFmpeg's palettes are: 0xAARRGGBB.
uint32_t Opaque(const uint8_t* rgba) {
  // The bytes 12 34 56 (hex) become 0xFF123456; the picture's own alpha is ignored.
  return 0xFF000000u | uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2];
}

// A few threads that each make one band of rows of every picture; the enlargement and the
// YUV conversion would otherwise hold back the codec's own threads.
class Bands {
 public:
  // Band 0 runs on the caller's thread, so a count of 1 starts no thread at all. The threads start
  // in the body, when every member they touch, the mutex included, has been built.
  explicit Bands(int count) : Count_(count) {
    for (int band = 1; band < count; ++band) Threads_.emplace_back([this, band] { Work(band); });
  }
  ~Bands() {
    {
      std::lock_guard lock(Mutex_);
      Stopping_ = true;
    }
    Start_.notify_all();
    for (std::thread& t : Threads_) t.join();
  }

  int Count() const { return Count_; }

  // job(band) for every band, band 0 on this thread; returns when all are done.
  void Run(const std::function<void(int band)>& job) {
    {
      std::lock_guard lock(Mutex_);
      Job_ = &job;
      ++Round_;
      Busy_ = Count_ - 1;
    }
    Start_.notify_all();
    job(0);
    std::unique_lock lock(Mutex_);
    // Job_ points at the caller's own function object, so Run must not return while a worker may
    // still be calling it.
    Done_.wait(lock, [this] { return Busy_ == 0; });
  }

 private:
  void Work(int band) {
    uint64_t seen = 0;
    for (;;) {
      const std::function<void(int)>* job;
      {
        std::unique_lock lock(Mutex_);
        // Each worker remembers the round it last ran, so neither a spurious wakeup nor finishing
        // before the others makes it do the same job twice.
        Start_.wait(lock, [&] { return Stopping_ || Round_ != seen; });
        if (Stopping_) return;
        seen = Round_;
        job = Job_;
      }
      (*job)(band);
      std::lock_guard lock(Mutex_);
      if (--Busy_ == 0) Done_.notify_one();
    }
  }

  int Count_;
  std::vector<std::thread> Threads_;
  std::mutex Mutex_;
  std::condition_variable Start_, Done_;
  const std::function<void(int)>* Job_ = nullptr;
  uint64_t Round_ = 0;
  int Busy_ = 0;
  bool Stopping_ = false;
};

// One thread that feeds the codecs and writes the file, in the order the work was posted,
// while the next picture is made.
class Feeder {
 public:
  Feeder() : Thread_([this] { Work(); }) {}
  // Work not yet started is dropped.
  ~Feeder() {
    {
      std::lock_guard lock(Mutex_);
      Stopping_ = true;
      // Clearing the queue keeps waiting jobs from starting; the one in progress still runs to its
      // end, and the join waits for it.
      Jobs_.clear();
    }
    Changed_.notify_all();
    Thread_.join();
  }

  void Post(std::function<void()> job) {
    {
      std::lock_guard lock(Mutex_);
      if (Failure_) std::rethrow_exception(Failure_);
      Jobs_.push_back(std::move(job));
      ++Unfinished_;
    }
    Changed_.notify_all();
  }

  // Until at most count of the posted jobs are unfinished; a job's failure is thrown here.
  void WaitUntilAtMost(size_t count) {
    std::unique_lock lock(Mutex_);
    Changed_.wait(lock, [&] { return Unfinished_ <= count || Failure_; });
    if (Failure_) std::rethrow_exception(Failure_);
  }

 private:
  void Work() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(Mutex_);
        Changed_.wait(lock, [this] { return Stopping_ || !Jobs_.empty(); });
        if (Stopping_) return;
        job = std::move(Jobs_.front());
        Jobs_.pop_front();
      }
      std::exception_ptr failure;
      // An exception that left the thread's function would end the program, so it is carried over
      // to the caller instead.
      try {
        job();
      } catch (...) {
        failure = std::current_exception();
      }
      {
        std::lock_guard lock(Mutex_);
        --Unfinished_;
        // Only the first failure is kept, and it stays set: every later Post or wait throws it
        // again. The thread itself goes on with the jobs already queued.
        if (failure && !Failure_) Failure_ = failure;
      }
      Changed_.notify_all();
    }
  }

  std::mutex Mutex_;
  std::condition_variable Changed_;
  std::deque<std::function<void()>> Jobs_;
  // Queued jobs plus the one running, which Jobs_.size() would miss because a job leaves the queue
  // before it runs.
  size_t Unfinished_ = 0;
  std::exception_ptr Failure_;
  bool Stopping_ = false;
  std::thread Thread_;  // last: it starts once the rest is ready
};

// Enough bands to keep up with x264 here; fewer on a small machine.
int BandCount() {
  // hardware_concurrency gives 0 when it does not know, which the clamp turns into 1. Six hardware
  // threads give 3 bands, eight or more give 4.
  return static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));
}

}  // namespace

std::optional<Format> FormatOf(const std::filesystem::path& output) {
  std::string ext = output.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  if (ext == ".mp4") return Format::Mp4;
  if (ext == ".webm") return Format::WebM;
  if (ext == ".gif") return Format::Gif;
  return std::nullopt;
}

struct Encoder::State {
  VideoSettings Settings;
  std::filesystem::path Output;
  std::string Temporary;
  bool Finished = false;

  AVFormatContext* Container = nullptr;
  AVCodecContext* Video = nullptr;
  AVStream* VideoStream = nullptr;
  AVCodecContext* Audio = nullptr;
  AVStream* AudioStream = nullptr;
  // Pictures in turn: the one being made while the feeder sends those before it.
  std::array<AVFrame*, 3> Pictures{};
  size_t Slot = 0;
  AVFrame* Picture = nullptr;  // Pictures[Slot]
  AVFrame* Sound = nullptr;
  AVPacket* Packet = nullptr;

  // MP4 and WebM: the picture enlarged to the frame size and turned into YUV in bands of rows
  // (an even number each, for the 2 x 2 chroma), each with its own conversion and scratch.
  std::optional<DotScaler> Scaler;
  std::vector<uint8_t> Bgr;
  std::optional<Bands> Workers;
  struct Band {
    int FirstRow = 0;
    int EndRow = 0;
    SwsContext* ToYuv = nullptr;
    std::vector<uint8_t> Scratch;
  };
  std::vector<Band> BandRows;
  std::vector<float> Pending;        // sound not yet a whole audio frame
  std::vector<uint8_t> LastPicture;  // handed in for the frame before
  std::optional<Feeder> Feed;
  int64_t FramesIn = 0;
  int64_t SamplesIn = 0;

  // GIF: the frame's palette, the base colours first, then its others. Entries after them
  // are opaque, entry 255 alone transparent: the codec takes the palette's one transparent
  // entry for the pixels that did not change.
  std::array<uint32_t, 256> Palette{};
  int BaseSize = 0;
  int PaletteSize = 0;
  std::array<uint8_t, 1 << 12> RecentIndex{};  // by a hash of the colour, a guess to check

  ~State() {
    Feed.reset();  // no codec call may be running while they are freed
    if (Container && Container->pb) avio_closep(&Container->pb);
    avformat_free_context(Container);
    avcodec_free_context(&Video);
    avcodec_free_context(&Audio);
    for (AVFrame*& picture : Pictures) av_frame_free(&picture);
    av_frame_free(&Sound);
    av_packet_free(&Packet);
    for (Band& band : BandRows) sws_freeContext(band.ToYuv);
    if (!Finished && !Temporary.empty()) unlink(Temporary.c_str());
  }

  void OpenTemporary(const TemporaryMade& made) {
    std::error_code ec;
    if (std::filesystem::is_directory(Output, ec)) {
      throw EncodeError("cannot write " + Output.string() + ": it is a folder");
    }
    const std::filesystem::path folder =
        Output.has_parent_path() ? Output.parent_path() : std::filesystem::path(".");
    std::string name = (folder / ("." + Output.filename().string() + ".XXXXXX")).string();
    int fd = -1;
    {
      sigset_t all;
      sigfillset(&all);
      const host::SignalsHeld held(all);
      fd = mkstemp(name.data());
      if (fd >= 0 && made) made(name);
    }
    if (fd < 0) throw EncodeError("cannot write " + Output.string() + ": " + std::strerror(errno));
    // mkstemp's 0600 would carry over to the finished file: give it what a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    Temporary = name;
  }

  // Finds and allocates only: the caller sets size, rate and format, then calls avcodec_open2. The
  // stream belongs to Container and is freed with it; the returned context is State's to free.
  AVCodecContext* OpenCodec(const char* name, AVStream*& stream) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) throw EncodeError(std::string("this FFmpeg has no ") + name + " encoder");
    AVCodecContext* context = avcodec_alloc_context3(codec);
    if (!context) throw EncodeError("out of memory");
    stream = avformat_new_stream(Container, codec);
    if (!stream) throw EncodeError("out of memory");
    // These containers store the codec's headers once, in the file's own header, and the codec
    // must know that before it is opened.
    if (Container->oformat->flags & AVFMT_GLOBALHEADER) {
      context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    return context;
  }

  void OpenVideo(const Recipe& recipe) {
    Video = OpenCodec(recipe.VideoCodec, VideoStream);
    Video->width = Settings.Width;
    Video->height = Settings.Height;
    Video->time_base = {1, Settings.Fps};
    Video->framerate = {Settings.Fps, 1};
    // The shape of one pixel, so that the whole frame shows at the wanted aspect. 960 x 720 at 4:3
    // gives 2880:2880, square pixels; 720 x 400 gives 1600:2160, reduced to 20:27.
    av_reduce(&Video->sample_aspect_ratio.num, &Video->sample_aspect_ratio.den,
              int64_t{Settings.AspectWidth} * Settings.Height,
              int64_t{Settings.AspectHeight} * Settings.Width, 1 << 16);
    Video->gop_size = Settings.Fps * 4;
    Video->thread_count = 0;
    if (Settings.Kind == Format::Gif) {
      Video->pix_fmt = AV_PIX_FMT_PAL8;
    } else {
      // swscale's RGB to YUV matrix, said in the stream so players invert the same one.
      Video->pix_fmt = AV_PIX_FMT_YUV420P;
      Video->colorspace = AVCOL_SPC_SMPTE170M;
      Video->color_primaries = AVCOL_PRI_SMPTE170M;
      Video->color_trc = AVCOL_TRC_SMPTE170M;
      Video->color_range = AVCOL_RANGE_MPEG;
    }
    AVDictionary* options = nullptr;
    for (const auto& [key, value] : recipe.VideoOptions) av_dict_set(&options, key, value, 0);
    const int opened = avcodec_open2(Video, Video->codec, &options);
    // Freed before the result is checked, because Check may throw.
    av_dict_free(&options);
    Check(opened, std::string("cannot start the ") + recipe.VideoCodec + " encoder");
    Check(avcodec_parameters_from_context(VideoStream->codecpar, Video), "video stream");
    VideoStream->time_base = Video->time_base;
    VideoStream->avg_frame_rate = Video->framerate;
    VideoStream->sample_aspect_ratio = Video->sample_aspect_ratio;

    for (AVFrame*& picture : Pictures) {
      picture = av_frame_alloc();
      if (!picture) throw EncodeError("out of memory");
      picture->format = Video->pix_fmt;
      picture->width = Video->width;
      picture->height = Video->height;
      Check(av_frame_get_buffer(picture, 0), "video frame");
    }
    Picture = Pictures[0];
    if (Settings.Kind == Format::Gif) {
      StartPalette();
      return;
    }
    Scaler.emplace(Settings.SourceWidth, Settings.SourceHeight, Settings.Width, Settings.Height);
    // One whole picture in BGR. Each band writes its own rows of it, so the workers need no lock.
    Bgr.resize(size_t(Settings.Width) * size_t(Settings.Height) * 3);
    Workers.emplace(BandCount());
    // Rounded up to an even number, because one chroma row covers two picture rows and must not be
    // split between bands. 720 rows over 4 bands give (180 + 1) & ~1 = 180; a share of 181 would
    // become 182.
    const int rowsEach = (Settings.Height / Workers->Count() + 1) & ~1;
    for (int first = 0; first < Settings.Height; first += rowsEach) {
      Band& band = BandRows.emplace_back();
      band.FirstRow = first;
      band.EndRow = std::min(Settings.Height, first + rowsEach);
      // The size stays the same, so swscale only converts the colours and halves the chroma. A
      // context cannot serve two threads at once, hence one for each band.
      band.ToYuv = sws_getContext(Settings.Width, band.EndRow - first, AV_PIX_FMT_BGR24,
                                  Settings.Width, band.EndRow - first, AV_PIX_FMT_YUV420P,
                                  SWS_BILINEAR, nullptr, nullptr, nullptr);
      if (!band.ToYuv) throw EncodeError("no RGB to YUV conversion");
    }
  }

  void OpenAudio(const Recipe& recipe) {
    Audio = OpenCodec(recipe.AudioCodec, AudioStream);
    Audio->sample_rate = Settings.AudioRate;
    av_channel_layout_default(&Audio->ch_layout, 2);
    Audio->sample_fmt = AV_SAMPLE_FMT_NONE;
    for (const AVSampleFormat* f = Audio->codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
      // Without a break the last float format listed wins. SendSound fills either kind: FLT is
      // interleaved, FLTP has a plane for each channel.
      if (*f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) Audio->sample_fmt = *f;
    }
    if (Audio->sample_fmt == AV_SAMPLE_FMT_NONE) {
      throw EncodeError(std::string(recipe.AudioCodec) + " takes no float samples");
    }
    Audio->bit_rate = recipe.AudioBitRate;
    Audio->time_base = {1, Settings.AudioRate};
    Check(avcodec_open2(Audio, Audio->codec, nullptr),
          std::string("cannot start the ") + recipe.AudioCodec + " encoder");
    Check(avcodec_parameters_from_context(AudioStream->codecpar, Audio), "audio stream");
    AudioStream->time_base = Audio->time_base;

    Sound = av_frame_alloc();
    if (!Sound) throw EncodeError("out of memory");
    Sound->format = Audio->sample_fmt;
    Sound->sample_rate = Audio->sample_rate;
    Check(av_channel_layout_copy(&Sound->ch_layout, &Audio->ch_layout), "audio frame");
    // The codec sets frame_size when it is opened, so the sound buffer can be sized only now.
    Sound->nb_samples = Audio->frame_size;
    Check(av_frame_get_buffer(Sound, 0), "audio frame");
  }

  void Open(const std::filesystem::path& output, const VideoSettings& settings,
            const TemporaryMade& made) {
    Settings = settings;
    Output = output;
    const Recipe recipe = RecipeOf(Settings.Kind);
    if (Settings.Kind == Format::Gif) {
      if (Settings.Width != Settings.SourceWidth || Settings.Height != Settings.SourceHeight) {
        throw EncodeError("a GIF keeps the pictures' own size, to keep their exact colours");
      }
      Settings.AudioRate = 0;
    }
    OpenTemporary(made);
    Check(avformat_alloc_output_context2(&Container, nullptr, recipe.Muxer, Temporary.c_str()),
          "no " + std::string(recipe.Muxer) + " muxer");
    OpenVideo(recipe);
    if (Settings.AudioRate > 0) OpenAudio(recipe);
    Packet = av_packet_alloc();
    if (!Packet) throw EncodeError("out of memory");
    Check(avio_open(&Container->pb, Temporary.c_str(), AVIO_FLAG_WRITE),
          "cannot write " + Temporary);
    AVDictionary* options = nullptr;
    // A web player can start before the whole file has arrived.
    if (Settings.Kind == Format::Mp4) av_dict_set(&options, "movflags", "+faststart", 0);
    const int written = avformat_write_header(Container, &options);
    av_dict_free(&options);
    Check(written, "cannot write " + Output.string());
    Feed.emplace();
  }

  void Drain(AVCodecContext* codec, AVStream* stream) {
    for (;;) {
      const int got = avcodec_receive_packet(codec, Packet);
      // EAGAIN means the codec wants another frame first, EOF that a flush has given out
      // everything; neither is an error.
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
      Check(got, "encoding");
      av_packet_rescale_ts(Packet, codec->time_base, stream->time_base);
      Packet->stream_index = stream->index;
      // Takes over the packet's data and leaves Packet blank for the next turn. It may hold
      // packets back to put sound and pictures in time order.
      Check(av_interleaved_write_frame(Container, Packet), "cannot write " + Output.string());
    }
  }

  void Send(AVCodecContext* codec, AVStream* stream, AVFrame* frame) {
    // A null frame starts the codec's flush. Since Drain empties the codec after each send, it has
    // room for the next frame.
    Check(avcodec_send_frame(codec, frame), "encoding");
    Drain(codec, stream);
  }

  uint8_t IndexOf(uint32_t colour) {
    // The hash keeps the top 12 bits of the product, one of 4096 slots. A slot may hold a guess
    // for another colour or from an earlier frame, so its range and its colour are both checked
    // before it is used.
    uint8_t& guess = RecentIndex[(colour * 2654435761u) >> 20];
    if (guess < PaletteSize && Palette[guess] == colour) return guess;
    for (int i = 0; i < PaletteSize; ++i) {
      if (Palette[i] == colour) return guess = static_cast<uint8_t>(i);
    }
    // Colours take the indices 0 to 254; 255 stays the transparent entry.
    if (PaletteSize == 255) throw EncodeError("a GIF frame has more than 255 colours");
    Palette[PaletteSize] = colour;
    return guess = static_cast<uint8_t>(PaletteSize++);
  }

  void StartPalette() {
    if (Settings.GifColours.size() > 254) throw EncodeError("a GIF has at most 254 base colours");
    Palette.fill(0xFF000000u);
    Palette[255] = 0;
    PaletteSize = 0;
    // Going through IndexOf gives a colour listed twice a single entry, so BaseSize can be less
    // than the list's length.
    for (uint32_t rgb : Settings.GifColours) IndexOf(0xFF000000u | rgb);
    BaseSize = PaletteSize;
  }

  // Every pixel by its exact colour.
  void ToPalette(std::span<const uint8_t> rgba) {
    // Entries added by the frame before go back to opaque black. If they lingered, a frame of base
    // colours only would no longer carry the same palette as the others of its kind.
    std::fill(Palette.begin() + BaseSize, Palette.begin() + PaletteSize, 0xFF000000u);
    PaletteSize = BaseSize;
    for (int y = 0; y < Settings.Height; ++y) {
      const uint8_t* from = &rgba[size_t(y) * size_t(Settings.Width) * 4];
      // FFmpeg may pad its rows, so each starts at a multiple of linesize, not of the width.
      uint8_t* to = Picture->data[0] + ptrdiff_t(y) * Picture->linesize[0];
      for (int x = 0; x < Settings.Width; ++x, from += 4) *to++ = IndexOf(Opaque(from));
    }
    std::memcpy(Picture->data[1], Palette.data(), AVPALETTE_SIZE);
  }

  void ToYuvBand(std::span<const uint8_t> rgba, Band& band) {
    const int stride = Settings.Width * 3;
    const std::span<uint8_t> bgr = std::span(Bgr).subspan(size_t(band.FirstRow) * size_t(stride));
    Scaler->Scale(rgba, band.FirstRow, band.EndRow, bgr, band.Scratch);
    const uint8_t* source = bgr.data();
    uint8_t* planes[3];
    // The two chroma planes have half the rows: a band from row 180 starts at luma row 180 and
    // chroma row 90. FirstRow is even, so the halving is exact.
    for (int p = 0; p < 3; ++p) {
      planes[p] = Picture->data[p] +
                  ptrdiff_t(p == 0 ? band.FirstRow : band.FirstRow / 2) * Picture->linesize[p];
    }
    sws_scale(band.ToYuv, &source, &stride, 0, band.EndRow - band.FirstRow, planes,
              Picture->linesize);
  }

  void AddFrame(std::span<const uint8_t> rgba) {
    if (rgba.size() != size_t(Settings.SourceWidth) * size_t(Settings.SourceHeight) * 4) {
      throw EncodeError("a picture of the wrong size");
    }
    // A still screen (a menu waiting, a page being read) is the same frame again and again.
    if (!std::equal(rgba.begin(), rgba.end(), LastPicture.begin(), LastPicture.end())) {
      // The next picture in turn was last sent at least as many frames ago as there are
      // pictures: it is free once no more than one fewer are still to be sent.
      Slot = (Slot + 1) % Pictures.size();
      Feed->WaitUntilAtMost(Pictures.size() - 1);
      Picture = Pictures[Slot];
      // The codec may still hold a reference to this buffer; the frame then gets a new one, and
      // what the codec holds is not overwritten.
      Check(av_frame_make_writable(Picture), "video frame");
      if (Settings.Kind == Format::Gif) {
        ToPalette(rgba);
      } else {
        Workers->Run([&](int index) {
          // Rounding up can leave fewer bands than workers: 6 rows for 4 workers make 3 bands of
          // 2, and the fourth worker has nothing to do.
          if (size_t(index) < BandRows.size()) ToYuvBand(rgba, BandRows[size_t(index)]);
        });
      }
      LastPicture.assign(rgba.begin(), rgba.end());
    }
    Feed->Post([this, picture = Picture, pts = FramesIn++] {
      // Set in the job and not when posting: on a still screen the same AVFrame waits in the queue
      // several times, and each sending needs its own number.
      picture->pts = pts;
      Send(Video, VideoStream, picture);
    });
  }

  void SendSound(const float* from, int frames) {
    Check(av_frame_make_writable(Sound), "audio frame");
    Sound->nb_samples = frames;
    if (Audio->sample_fmt == AV_SAMPLE_FMT_FLT) {
      std::memcpy(Sound->data[0], from, size_t(frames) * 2 * sizeof(float));
    } else {
      auto* left = reinterpret_cast<float*>(Sound->data[0]);
      auto* right = reinterpret_cast<float*>(Sound->data[1]);
      for (int i = 0; i < frames; ++i) {
        left[i] = from[2 * i];
        right[i] = from[2 * i + 1];
      }
    }
    Sound->pts = SamplesIn;
    SamplesIn += frames;
    Send(Audio, AudioStream, Sound);
  }

  // The job owns its samples, because Pending changes while the job waits.
  void PostSound(std::vector<float> samples) {
    Feed->Post([this, samples = std::move(samples)] {
      SendSound(samples.data(), static_cast<int>(samples.size() / 2));
    });
  }

  void AddAudio(std::span<const float> stereo) {
    if (!Audio) return;
    Pending.insert(Pending.end(), stereo.begin(), stereo.end());
    // Counted in floats, two for each sample pair. With a frame_size of 1024 that is 2048: from
    // 5000 pending floats two frames go out and 904 wait for the next call.
    const size_t whole = size_t(Audio->frame_size) * 2;
    size_t sent = 0;
    for (; Pending.size() - sent >= whole; sent += whole) {
      PostSound(std::vector<float>(Pending.begin() + ptrdiff_t(sent),
                                   Pending.begin() + ptrdiff_t(sent + whole)));
    }
    Pending.erase(Pending.begin(), Pending.begin() + ptrdiff_t(sent));
  }

  void Finish() {
    if (Audio && !Pending.empty()) {
      if (!(Audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME)) {
        // Most codecs accept only full frames, so the last one is filled up with silence.
        Pending.resize(size_t(Audio->frame_size) * 2, 0.0f);
      }
      PostSound(std::move(Pending));
    }
    Feed->Post([this] {
      Send(Video, VideoStream, nullptr);
      if (Audio) Send(Audio, AudioStream, nullptr);
    });
    // From here the feeder is idle, so this thread may use the container again; a failure in the
    // flush is thrown here.
    Feed->WaitUntilAtMost(0);
    Check(av_write_trailer(Container), "cannot write " + Output.string());
    Check(avio_closep(&Container->pb), "cannot write " + Output.string());
    std::error_code ec;
    // The rename replaces an older output in one step, so the name refers either to the old file
    // or to the complete new one.
    std::filesystem::rename(Temporary, Output, ec);
    if (ec) throw EncodeError("cannot write " + Output.string() + ": " + ec.message());
    Finished = true;
  }
};

Encoder::Encoder(const std::filesystem::path& output, const VideoSettings& settings,
                 const TemporaryMade& made)
    : State_(std::make_unique<State>()) {
  av_log_set_level(AV_LOG_ERROR);
  State_->Open(output, settings, made);
}

// Defined where State is complete, as unique_ptr needs in order to delete it.
Encoder::~Encoder() = default;

void Encoder::AddFrame(std::span<const uint8_t> rgba) {
  State_->AddFrame(rgba);
}

void Encoder::AddAudio(std::span<const float> stereo) {
  State_->AddAudio(stereo);
}

void Encoder::Finish() {
  State_->Finish();
}

const std::string& Encoder::TemporaryPath() const {
  return State_->Temporary;
}

}  // namespace record
