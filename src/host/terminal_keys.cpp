#include "host/terminal_keys.h"

#include <array>

#include "host/clock.h"

namespace host::terminal {
namespace {

// Keys typed ahead: a few seconds of the fastest typing and a screenful of arrows, and a
// pasted novel costs no more. Beyond it keys are dropped with the bell, as on a PC.
constexpr size_t QueueCapacity = 4096;
// A paste that overflows the queue rings once in this while, not once a key.
constexpr uint64_t OverflowBellGapUs = 250'000;

struct KeysState {
  std::array<Key, QueueCapacity> Queue{};
  size_t Head = 0;
  size_t Count = 0;
  int Breaks = 0;  // Ctrl+C typed and not yet taken
  bool Dropped = false;
  uint64_t NextBellUs = 0;
  uint64_t EscapeDeadlineUs = 0;  // a held Esc resolves then; 0 when nothing is held
  GlyphProbeAnswer* Probe = nullptr;
  int StatusAnswers = 0;
};

KeysState Keys;

void QueueOne(const Key& key) {
  if (key.Break) {
    // The break discards what was typed before it; the program ends at the break.
    Keys.Count = 0;
    ++Keys.Breaks;
  } else if (Keys.Count == QueueCapacity) {
    Keys.Dropped = true;
  } else {
    Keys.Queue[(Keys.Head + Keys.Count) % QueueCapacity] = key;
    ++Keys.Count;
  }
}

void TakeReply(const TerminalReply& reply) {
  if (reply.What == TerminalReply::Kind::Status) {
    ++Keys.StatusAnswers;
    return;
  }
  if (reply.What != TerminalReply::Kind::CursorPosition) return;
  if (Keys.Probe && Keys.Probe->Take(reply)) return;
  if (const std::optional<Key> key = KeyOfCursorReport(reply)) QueueOne(*key);
}

void Queue(const DecodedKeys& decoded) {
  for (int i = 0; i < decoded.Count; ++i) QueueOne(decoded.Keys[size_t(i)]);
  TakeReply(decoded.Reply);
}

}  // namespace

void ResetKeys() {
  Keys = KeysState{};
  ResetKeyDecoder();
}

void DecodeBytes(std::string_view bytes, uint64_t nowUs) {
  for (const char byte : bytes) Queue(DecodeTerminalByte(uint8_t(byte)));
  // A sequence goes on in the next read when it comes soon enough after this one.
  Keys.EscapeDeadlineUs = KeyDecoderHolding() ? nowUs + EscapeWaitUs : 0;
}

uint64_t KeysDeadlineUs() {
  return Keys.EscapeDeadlineUs;
}

void ResolveKeys() {
  Queue(ResolveHeldBytes());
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
  if (Keys.Breaks > 0) {
    --Keys.Breaks;
    key = Key{0, 0, true};
    return true;
  }
  if (Keys.Count == 0) return false;
  key = Keys.Queue[Keys.Head];
  Keys.Head = (Keys.Head + 1) % QueueCapacity;
  --Keys.Count;
  return true;
}

bool BreakQueued() {
  return Keys.Breaks > 0;
}

bool OverflowBellDue(uint64_t nowUs) {
  if (!Keys.Dropped || nowUs < Keys.NextBellUs) return false;
  Keys.Dropped = false;
  Keys.NextBellUs = nowUs + OverflowBellGapUs;
  return true;
}

}  // namespace host::terminal
