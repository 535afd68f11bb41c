#pragma once
// The terminal host's object: the host core's platform on a terminal. terminal.cpp runs it
// (frames out as the terminal and its pacing allow, keys and answers in, the waits);
// terminal_start.cpp takes the terminal (its modes, the glyph probe, the colours).

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "host/core/clock.h"
#include "host/core/host_core.h"
#include "host/core/posix_files.h"
#include "host/terminal/terminal.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_kind.h"
#include "host/terminal/terminal_modes.h"
#include "host/terminal/terminal_output.h"
#include "host/terminal/terminal_pacing.h"
#include "host/terminal/terminal_writer.h"

namespace host::terminal {

struct TerminalState {
  TerminalOptions Options{};
  int BreakSignalsTaken = 0;
  bool InputEnded = false;
  bool EndReported = false;
  bool Held = false;  // the newest screen waits for NextWriteUs or for the terminal
  uint64_t NextWriteUs = 0;
  StatusPacer Pacer{};
  std::string_view BellBytes = "\a";
  bool Restored = false;
};

class TerminalHost final : public CoreHost {
 public:
  // No pixels, and the terminal's own pace: its link, not a retrace, sets it.
  explicit TerminalHost(const TerminalOptions& options) : CoreHost(false, false) {
    State_.Options = options;
    Output_.Open(options.OutputFd);
  }
  ~TerminalHost() override { Restore(""); }

  // Takes the terminal: its modes on, the glyphs it shows chosen (asked of it when it can
  // answer), the grid laid out. The reason when it cannot; the host is then to be dropped
  // before the reason is shown, so the line stays on the shell's screen.
  std::string Start(ColourDepth colours, bool isTerminal, const Environment& environment);

  // A screen the terminal has not taken yet still counts as new: a program polling for keys
  // goes on presenting rather than wait for one.
  bool Present(std::span<const uint8_t, screen::ScreenBytes> cells,
               const screen::Palette& palette) override {
    return CoreHost::Present(cells, palette) || (State_.Held && !Core_.Stopped());
  }

  // A terminal that is gone ends the program at once, also behind keys typed before.
  bool BreakWaiting() override {
    return CoreHost::BreakWaiting() || (Gone() && !State_.EndReported);
  }

  uint64_t NowUs() override { return MonotonicNowUs(); }

  Files& FileAccess() override { return PosixFiles(); }

  void Restore(std::string_view reportLine) override;

 private:
  // What the core asks of its platform.
  void TakeEvents() override {
    PumpInput(0);
    Service();
  }
  void WaitForEvent(uint64_t deadlineUs) override;
  void NapUntil(uint64_t deadlineUs) override { SleepUntil(deadlineUs); }
  // Sends what the terminal takes while it waits, but wakes for the deadline itself.
  void SleepUntil(uint64_t deadlineUs) override;
  // The newest screen, written as the terminal and its pacing allow; the terminal blinks and
  // rings by itself.
  bool Show(const ShownPicture& picture, bool, bool, uint64_t nowUs) override;
  void Beep() override { Send(State_.BellBytes); }

  void Send(std::string_view bytes) { Output_.Send(bytes); }
  // Starts the frame that brings the terminal to the newest screen, once the terminal has
  // taken the one before: the newest screen replaces any in between, and the diff starts from
  // what the terminal will show.
  void Draw();
  // The newest screen goes out when its time has come and the terminal has taken the last.
  void SendDue(uint64_t now) {
    Output_.SendPending();
    if (State_.Held && now >= State_.NextWriteUs) Draw();
  }
  // When the newest screen can go out at the earliest: its interval, or the status deadline.
  uint64_t NextDrawUs() const {
    return State_.Pacer.AnswerOwed() ? std::max(State_.NextWriteUs, State_.Pacer.DeadlineUs())
                                     : State_.NextWriteUs;
  }
  // The last screen, shown whole before the terminal is put back (the final clear on a
  // terminal without an alternate screen), and the last status answer taken in: waits a
  // bounded time for a slow terminal.
  void SendLastScreen();
  // Reads the terminal's size, centres the grid on it and repaints (or asks for more room).
  void Relayout();

  // Decodes what the terminal sent: keys, and the status answers the pacer waits for (their
  // number is returned).
  int TakeInput();
  // Waits for input until untilUs and takes it in: false when the time is up or input ended.
  bool AwaitInput(uint64_t untilUs, int* answers = nullptr);
  // Waits up to waitUs for input, room on the output or a signal, and takes in what came.
  void PumpInput(uint64_t waitUs);
  void ServiceSignals();
  // What came in and what is due out: signals, a held screen, keys into the core's queue.
  void Service();
  bool Gone() const { return State_.InputEnded || Output_.Failed(); }

  // The probe, asked and read: the columns the test glyph took (1 on a UTF-8 terminal, 2 where
  // each byte is a glyph; 0 when no answer came) and whether a status answer followed. Keys
  // typed meanwhile stay queued for the program, a key that looks like a report among them.
  struct ProbeResult {
    int Columns = 0;
    bool AnswersStatus = false;
  };
  ProbeResult ProbeGlyph();
  // Sets the glyphs the terminal shows: false, with the reason, when it shows neither.
  bool ChooseGlyphs(GlyphEncoding& glyphs, std::string& refusal, bool isTerminal,
                    const Environment& environment);

  TerminalState State_{};
  TerminalWriter Output_{};
  TerminalOutput Screen_{};
  // Keys go straight into the core's queue as they are decoded.
  TerminalKeys Keys_{[this](const Key& key) { Core_.QueueKey(key); }};
  TerminalModes Modes_{};
};

}  // namespace host::terminal
