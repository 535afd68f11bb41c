// Any bytes from a terminal as the answer to the host's questions: the replies the key
// decoder finds among them, what the start-up probe makes of its cursor reports, and how the
// status answers pace the frames. Numbers stay bounded, keys are PC keys, the probe's answer
// is a width a glyph can take or none, and neither the replies nor the probe's answer change
// with how the bytes are split into reads.
#include <cstdlib>
#include <string_view>

#include "host/core/key_queue.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_pacing.h"
#include "host/terminal/terminal_probe.h"
#include "support/pc_keys.h"

namespace {

namespace terminal = host::terminal;

constexpr int NumberLimit = 0x110000;

struct Outcome {
  int Columns = 0;
  int StatusAnswers = 0;
};

// The bytes through the host's input path during the probe, in reads of `readSize` bytes.
Outcome Probe(std::string_view bytes, int row, size_t readSize) {
  host::KeyQueue queue;
  terminal::TerminalKeys keys([&queue](const host::Key& key) { queue.Push(key); });
  terminal::GlyphProbeAnswer answer(row);
  keys.ExpectCursorReports(&answer);
  Outcome outcome;
  for (size_t at = 0; at < bytes.size(); at += readSize) {
    keys.Decode(bytes.substr(at, readSize), 0);
    outcome.StatusAnswers += keys.TakeStatusAnswers();
  }
  keys.ExpectCursorReports(nullptr);
  host::Key key;
  while (queue.Take(key))
    if (!test_support::IsPcKey(key)) std::abort();
  outcome.Columns = answer.Columns();
  if (outcome.Columns < 0 || outcome.Columns > 4) std::abort();
  return outcome;
}

// The decoder alone: every reply's numbers within their bound, every key a PC key; the status
// answers drive a pacer, which may always write once the slowest link's wait is over.
void DecodeAndPace(std::string_view bytes) {
  host::KeyDecoder decoder;
  host::StatusPacer pacer(true);
  uint64_t nowUs = 0;
  for (const char c : bytes) {
    nowUs += 1000;
    const host::DecodedKeys decoded = decoder.Decode(uint8_t(c));
    for (int i = 0; i < decoded.Count; ++i)
      if (!test_support::IsPcKey(decoded.Keys[size_t(i)])) std::abort();
    const host::TerminalReply& reply = decoded.Reply;
    if (reply.Row < 0 || reply.Row > NumberLimit || reply.Column < 0 || reply.Column > NumberLimit)
      std::abort();
    if (reply.What == host::TerminalReply::Kind::Status) pacer.AnswerArrived(nowUs);
    if (pacer.MayWrite(nowUs)) pacer.FrameWritten(uint8_t(c) * 16u, nowUs);
  }
  // A frame of at most 4 KB waits no longer than 1 s and 10 ms a byte.
  if (pacer.AnswerOwed() && !pacer.MayWrite(nowUs + 1'000'000 + 4080 * 10'000 + 1)) std::abort();
  decoder.ResolveHeld();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int row = 1 + data[0] % 2;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  DecodeAndPace(bytes);
  const Outcome whole = Probe(bytes, row, bytes.size() + 1);
  const Outcome split = Probe(bytes, row, 1 + data[0] % 7);
  if (whole.Columns != split.Columns || whole.StatusAnswers != split.StatusAnswers) std::abort();
  return 0;
}
