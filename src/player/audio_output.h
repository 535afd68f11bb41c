#pragma once
// Where the engine player's sound goes: the audio device, a capture in virtual time, an
// AudioWorklet in a browser. The output is made where the program is assembled, lives for
// the whole run and pulls its blocks from the player when it needs them, on whatever thread
// it renders on; the player only asks it for the time and holds it while it changes.

#include <cstdint>
#include <span>

namespace player {

// What fills an output's blocks.
class SoundSource {
 public:
  virtual ~SoundSource() = default;
  // Fills out, interleaved stereo at the output's rate; out[0] is output frame firstFrame.
  virtual void Render(std::span<float> out, uint64_t firstFrame) = 0;
  // The output is going away: nothing is rendered for it again.
  virtual void Disconnected() = 0;
};

class AudioOutput {
 public:
  virtual ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Output frames per second; fixed once the output plays.
  virtual int Rate() const = 0;
  // Plays from now to the end of the run, silence between the player's modules; a device
  // opens here, not before. Safe to call again.
  virtual void Start() {}
  // Plays for at least ms from now; an output that opened for it may close once that has
  // played out, unless Start came.
  virtual void StartFor(int /*ms*/) {}
  // The output frame a change made now is first heard at.
  virtual uint64_t FrameNow() = 0;
  // Held around every change to what the source renders: an output that renders on a thread
  // of its own keeps it waiting meanwhile.
  virtual void Lock() {}
  virtual void Unlock() {}
  // Plays out what was rendered, then closes for good: the end of the run. Safe to call again.
  virtual void Close() {}

  // The source whose blocks it plays; set while held.
  void Connect(SoundSource* source) { Source_ = source; }

  // The bell as the PC's speaker gave it: a short square tone over whatever plays, from the
  // frame a change made now is heard at; an output that was not playing opens for it.
  void Beep();

 protected:
  AudioOutput() = default;
  // The next block: the source's sound, and after it whatever the output mixes in over it.
  void RenderBlock(std::span<float> out);
  // Passes over frames nobody hears.
  void SkipFrames(uint64_t frames) { FramesOut_ += frames; }
  uint64_t FramesOut() const { return FramesOut_; }
  // A beep of which some is still to be rendered.
  bool Beeping() const { return Beeping_; }

 private:
  SoundSource* Source_ = nullptr;
  uint64_t FramesOut_ = 0;
  bool Beeping_ = false;
  uint64_t BeepFrame_ = 0;
};

// Holds an output for the life of a scope.
class HeldOutput {
 public:
  explicit HeldOutput(AudioOutput& output) : Output_(output) { Output_.Lock(); }
  ~HeldOutput() { Output_.Unlock(); }
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

 private:
  AudioOutput& Output_;
};

}  // namespace player
