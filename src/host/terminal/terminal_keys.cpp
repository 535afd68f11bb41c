#include "host/terminal/terminal_keys.h"

namespace host::terminal {

void TerminalKeys::Decode(std::string_view bytes, uint64_t nowUs) {
  for (const char byte : bytes) Take(Decoder_.Decode(uint8_t(byte)));
  // A sequence goes on in the next read when it comes soon enough after this one.
  EscapeDeadlineUs_ = Decoder_.Holding() ? nowUs + EscapeWaitUs : 0;
}

int TerminalKeys::TakeStatusAnswers() {
  const int answers = StatusAnswers_;
  StatusAnswers_ = 0;
  return answers;
}

void TerminalKeys::ResolveHeld() {
  Take(Decoder_.ResolveHeld());
  EscapeDeadlineUs_ = 0;
}

void TerminalKeys::Take(const DecodedKeys& decoded) {
  for (int i = 0; i < decoded.Count; ++i) Sink_(decoded.Keys[size_t(i)]);
  const TerminalReply& reply = decoded.Reply;
  if (reply.What == TerminalReply::Kind::Status) {
    ++StatusAnswers_;
  } else if (reply.What == TerminalReply::Kind::CursorPosition) {
    if (Probe_ && Probe_->Take(reply)) return;
    if (const std::optional<Key> key = KeyOfCursorReport(reply)) Sink_(*key);
  }
}

}  // namespace host::terminal
