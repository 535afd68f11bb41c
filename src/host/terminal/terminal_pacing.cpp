#include "host/terminal/terminal_pacing.h"

#include <algorithm>
#include <cstdint>

namespace host {
namespace {

// An answer's wait: this, and the frame's bytes at the link's rate.
constexpr uint64_t AnswerSlackUs = 1'000'000;
// The fastest link assumed (100 kB/s), and the slowest (100 B/s, slower than 1200 baud): an
// answer later than the frame at that rate was lost, and the next frame goes anyway.
constexpr uint64_t FastestUsPerByte = 10;
constexpr uint64_t SlowestUsPerByte = 10'000;
// A wait that ran out assumes a link this much slower, up to the slowest.
constexpr uint64_t SlowerStep = 4;
// A frame this small says more about the way back than about the link's rate.
constexpr size_t RateSampleBytes = 256;
// The link's time for what is written before each question, and the least written (a piece
// smaller would spend more of the link on questions than on cells).
constexpr uint64_t PieceUs = 150'000;
constexpr size_t LeastPieceBytes = 48;

}  // namespace

void StatusPacer::FrameWritten(size_t bytes, uint64_t nowUs) {
  if (!Answers_) return;
  Owed_ = true;
  WrittenUs_ = nowUs;
  Bytes_ = bytes;
  SetDeadline();
}

void StatusPacer::AnswerArrived(uint64_t nowUs) {
  if (!Owed_) return;
  Owed_ = false;
  if (Bytes_ >= RateSampleBytes && nowUs > WrittenUs_) {
    UsPerByte_ =
        std::clamp<uint64_t>((nowUs - WrittenUs_) / Bytes_, FastestUsPerByte, SlowestUsPerByte);
    RateSeen_ = true;
  }
}

bool StatusPacer::MayWrite(uint64_t nowUs) {
  // A terminal that answered once answers again, however slow the link: a wait that runs out
  // means a slower link than thought, until even the slowest would have delivered the frame.
  while (Owed_ && nowUs >= DeadlineUs_) {
    if (UsPerByte_ >= SlowestUsPerByte) {
      Owed_ = false;
      break;
    }
    UsPerByte_ = std::min(UsPerByte_ * SlowerStep, SlowestUsPerByte);
    SetDeadline();
  }
  return !Owed_;
}

size_t StatusPacer::PieceBytes() const {
  if (!Answers_ || !RateSeen_) return SIZE_MAX;
  return std::max<size_t>(LeastPieceBytes, PieceUs / UsPerByte_);
}

void StatusPacer::SetDeadline() {
  DeadlineUs_ = WrittenUs_ + AnswerSlackUs + uint64_t(Bytes_) * UsPerByte_;
}

}  // namespace host
