#include "host/terminal/terminal_keys.h"

#include "host/core/key_queue.h"

namespace host::terminal {
namespace {

struct KeysState {
  KeyDecoder Decoder{};
  KeyQueue Queue{};
  uint64_t EscapeDeadlineUs = 0;  // a held Esc resolves then; 0 when nothing is held
  GlyphProbeAnswer* Probe = nullptr;
  int StatusAnswers = 0;
};

KeysState Keys;

void TakeReply(const TerminalReply& reply) {
  if (reply.What == TerminalReply::Kind::Status) {
    ++Keys.StatusAnswers;
    return;
  }
  if (reply.What != TerminalReply::Kind::CursorPosition) return;
  if (Keys.Probe && Keys.Probe->Take(reply)) return;
  if (const std::optional<Key> key = KeyOfCursorReport(reply)) Keys.Queue.Push(*key);
}

void Queue(const DecodedKeys& decoded) {
  for (int i = 0; i < decoded.Count; ++i) Keys.Queue.Push(decoded.Keys[size_t(i)]);
  TakeReply(decoded.Reply);
}

}  // namespace

void ResetKeys() {
  Keys = KeysState{};
}

void DecodeBytes(std::string_view bytes, uint64_t nowUs) {
  for (const char byte : bytes) Queue(Keys.Decoder.Decode(uint8_t(byte)));
  // A sequence goes on in the next read when it comes soon enough after this one.
  Keys.EscapeDeadlineUs = Keys.Decoder.Holding() ? nowUs + EscapeWaitUs : 0;
}

uint64_t KeysDeadlineUs() {
  return Keys.EscapeDeadlineUs;
}

void ResolveKeys() {
  Queue(Keys.Decoder.ResolveHeld());
  Keys.EscapeDeadlineUs = 0;
}

void ExpectCursorReports(GlyphProbeAnswer* probe) {
  Keys.Probe = probe;
}

int TakeStatusAnswers() {
  const int answers = Keys.StatusAnswers;
  Keys.StatusAnswers = 0;
  return answers;
}

bool TakeQueuedKey(Key& key) {
  return Keys.Queue.Take(key);
}

bool BreakQueued() {
  return Keys.Queue.BreakQueued();
}

bool OverflowBellDue(uint64_t nowUs) {
  return Keys.Queue.OverflowBellDue(nowUs);
}

}  // namespace host::terminal
