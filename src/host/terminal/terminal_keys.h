#pragma once
// The terminal host's keys: the bytes the terminal sends in, the PC's keyboard codes out, in
// the order typed, into the key queue it is given (the host core's, bounded as the PC's
// keyboard buffer is, with the break ahead of it). The terminal's replies among the bytes are
// counted (status reports) or given to the start-up probe (cursor reports, while it waits for
// them).

#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "host/host.h"
#include "host/terminal/key_decoder.h"
#include "host/terminal/terminal_probe.h"

namespace host::terminal {

// Where decoded keys go, in the order typed.
using KeySink = std::function<void(const Key&)>;

class TerminalKeys {
 public:
  explicit TerminalKeys(KeySink sink) : Sink_(std::move(sink)) {}

  // Decodes bytes that arrived at nowUs, what the host read from the terminal.
  void Decode(std::string_view bytes, uint64_t nowUs);

  // While a probe is given, each cursor report goes to it first; one it does not take (and
  // every one without a probe) is the key it can be (KeyOfCursorReport) or nothing.
  void ExpectCursorReports(GlyphProbeAnswer* probe) { Probe_ = probe; }
  // Status reports that came since the last call.
  int TakeStatusAnswers();

  // When a lone Esc or a started sequence must be resolved (ResolveHeld); 0 when none waits.
  uint64_t DeadlineUs() const { return EscapeDeadlineUs_; }
  void ResolveHeld();

 private:
  void Take(const DecodedKeys& decoded);

  KeySink Sink_;
  KeyDecoder Decoder_{};
  uint64_t EscapeDeadlineUs_ = 0;  // a held Esc resolves then; 0 when nothing is held
  GlyphProbeAnswer* Probe_ = nullptr;
  int StatusAnswers_ = 0;
};

}  // namespace host::terminal
