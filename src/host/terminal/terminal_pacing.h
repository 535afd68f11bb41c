#pragma once
// When a terminal may be sent its next frame. After each frame the host asks for a status
// report, which the terminal answers once it has read everything before the question, past
// every buffer on the way (the pty's, an ssh link's); the next frame waits for that answer,
// so a slow terminal gets the newest screen next, not a backlog. Told what happened and when,
// it answers when to write; no I/O, no clock of its own.

#include <cstddef>
#include <cstdint>

namespace host {

class StatusPacer {
 public:
  // answers: the terminal answered the status report of the start-up probe. One that did not
  // is never asked, and every frame may go at once.
  explicit StatusPacer(bool answers = false) : Answers_(answers) {}

  bool AsksStatus() const { return Answers_; }
  // A frame of `bytes` bytes, its question included, was written at nowUs.
  void FrameWritten(size_t bytes, uint64_t nowUs);
  // A status answer came at nowUs. One that no frame waits for is dropped.
  void AnswerArrived(uint64_t nowUs);
  // What was written is lost or was taken back (the terminal given back in a stop): nothing
  // is owed.
  void Forget() { Owed_ = false; }

  bool AnswerOwed() const { return Owed_; }
  // Whether a frame may be written at nowUs: no answer is owed, or its wait is over.
  bool MayWrite(uint64_t nowUs);
  // While an answer is owed, when its wait ends (it may be lengthened when it comes).
  uint64_t DeadlineUs() const { return DeadlineUs_; }
  // How many bytes to write before the next question: what the link carries in a fraction
  // of a second, so a newer screen waits at most that long for the bytes already on their
  // way. Unbounded for a terminal that is not asked (nothing would pace the pieces), and
  // until the link's rate has been seen.
  size_t PieceBytes() const;

 private:
  void SetDeadline();

  bool Answers_;
  bool Owed_ = false;
  uint64_t WrittenUs_ = 0;
  size_t Bytes_ = 0;
  // The link's time a byte as last seen, an upper bound (the answer's way back is in it).
  uint64_t UsPerByte_ = 100;
  bool RateSeen_ = false;
  uint64_t DeadlineUs_ = 0;
};

}  // namespace host
