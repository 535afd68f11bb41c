#include "host/terminal/terminal_host.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace host::terminal {
namespace {

// After each frame a status report is asked for (ESC [5n), paced by StatusPacer.
constexpr std::string_view StatusQuery = "\x1b[5n";

// How long the last frame may take to reach the terminal at the end, before the modes are
// put back anyway.
constexpr uint64_t FinalFrameUs = 2'000'000;

}  // namespace

void TerminalHost::Restore(std::string_view reportLine) {
  if (State_.Restored) return;
  if (!Output_.Failed()) SendLastScreen();
  State_.Restored = true;
  Output_.Stop();
  Core_.Stop();
  Modes_.RestoreNow();
  Modes_.UninstallHandlers();
  if (!reportLine.empty()) WriteAll(STDERR_FILENO, std::string(reportLine) + "\n");
}

void TerminalHost::Draw() {
  if (!Screen_.GridFits()) {
    State_.Held = false;  // the whole grid is drawn once it fits
    return;
  }
  const uint64_t now = MonotonicNowUs();
  if (!State_.Pacer.MayWrite(now)) {
    State_.Held = true;
    return;
  }
  if (!Output_.SendPending()) {
    State_.Held = true;
    return;
  }
  const std::string_view frame = Screen_.TakeFrame(State_.Pacer.PieceBytes());
  // A screen written in pieces goes on with the next piece as soon as the terminal has read
  // this one; the interval starts once it is all written.
  State_.Held = !Screen_.WantedScreenShown();
  Send(frame);
  if (State_.Pacer.AsksStatus() && !frame.empty()) {
    Send(StatusQuery);
    State_.Pacer.FrameWritten(frame.size() + StatusQuery.size(), now);
  }
  Modes_.SetStatusAnswerOwed(State_.Pacer.AnswerOwed());
  State_.NextWriteUs = State_.Held ? now : now + State_.Options.MinPresentIntervalUs;
}

void TerminalHost::SendLastScreen() {
  const uint64_t until = MonotonicNowUs() + FinalFrameUs;
  if (!Output_.Drain(until)) return;
  if (Screen_.GridFits() && Screen_.HaveWantedScreen()) {
    if (!Screen_.WantedScreenShown()) Send(Screen_.TakeFrame());
    Send(Screen_.CursorBelowText());
    Output_.Drain(until);
  }
  // An answer still to come would land in the shell's input once the modes are back.
  while (State_.Pacer.AnswerOwed() && AwaitInput(until)) {
  }
}

void TerminalHost::Relayout() {
  winsize size{};
  int columns = screen::Columns;
  int rows = screen::Rows;
  if ((ioctl(State_.Options.OutputFd, TIOCGWINSZ, &size) == 0 ||
       ioctl(State_.Options.InputFd, TIOCGWINSZ, &size) == 0) &&
      size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  if (!Screen_.LayOut(columns, rows)) {
    Send(Screen_.NoticeBytes());
  } else if (Screen_.HaveWantedScreen()) {
    Draw();
  }
}

int TerminalHost::TakeInput() {
  char bytes[4096];  // what a terminal's input buffer holds (4 KiB on Linux)
  const ssize_t n = read(State_.Options.InputFd, bytes, sizeof bytes);
  if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
    State_.InputEnded = true;  // end of file, or the terminal hung up
    return 0;
  }
  if (n < 0) return 0;
  const uint64_t now = MonotonicNowUs();
  Keys_.Decode(std::string_view(bytes, size_t(n)), now);
  const int answers = Keys_.TakeStatusAnswers();
  for (int i = 0; i < answers; ++i) State_.Pacer.AnswerArrived(now);
  Modes_.SetStatusAnswerOwed(State_.Pacer.AnswerOwed());
  return answers;
}

bool TerminalHost::AwaitInput(uint64_t untilUs, int* answers) {
  const uint64_t now = MonotonicNowUs();
  if (now >= untilUs || State_.InputEnded) return false;
  pollfd in{State_.Options.InputFd, POLLIN, 0};
  if (poll(&in, 1, int((untilUs - now + 999) / 1000)) <= 0) return true;
  const int taken = TakeInput();
  if (answers) *answers += taken;
  return true;
}

void TerminalHost::PumpInput(uint64_t waitUs) {
  pollfd fds[3] = {{State_.InputEnded ? -1 : State_.Options.InputFd, POLLIN, 0},
                   {Modes_.WakeFd(), POLLIN, 0},
                   {Output_.Idle() ? -1 : Output_.Fd(), POLLOUT, 0}};
  const timespec timeout{time_t(waitUs / 1'000'000), long(waitUs % 1'000'000) * 1000};
  if (ppoll(fds, 3, &timeout, nullptr) <= 0) return;
  if (fds[1].revents & POLLIN) Modes_.DrainWake();
  if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) TakeInput();
  if (fds[0].revents & POLLNVAL) State_.InputEnded = true;
  if (fds[2].revents & POLLOUT) Output_.SendPending();
}

void TerminalHost::ServiceSignals() {
  const Relayouts taken = Modes_.TakeRelayouts();
  if (!taken.Resumed && !taken.Resized) return;
  if (taken.Resumed) {
    // What was left of a frame went to the shell's screen or nowhere: all is drawn again.
    Output_.Forget();
    State_.Pacer.Forget();
    Modes_.SetStatusAnswerOwed(false);
    if (!Modes_.Apply()) Output_.Fail();
  }
  Relayout();
}

void TerminalHost::Service() {
  ServiceSignals();
  const uint64_t now = MonotonicNowUs();
  SendDue(now);
  if (Keys_.DeadlineUs() != 0 && now >= Keys_.DeadlineUs()) Keys_.ResolveHeld();
  for (; Modes_.BreakSignalCount() > State_.BreakSignalsTaken; ++State_.BreakSignalsTaken)
    Core_.QueueKey(Key{0, 0, true});
  // A terminal that is gone ends the program like a closed window, once, after its keys.
  if (Gone() && !State_.EndReported && Core_.Keys().Empty()) {
    State_.EndReported = true;
    Core_.QueueKey(Key{0, 0, true});
  }
}

void TerminalHost::WaitForEvent(uint64_t deadlineUs) {
  for (;;) {
    const uint64_t now = MonotonicNowUs();
    if (now >= deadlineUs) return;
    uint64_t wakeUs = deadlineUs;
    if (State_.Held && Output_.Idle()) wakeUs = std::min(wakeUs, NextDrawUs());
    if (Keys_.DeadlineUs() != 0) wakeUs = std::min(wakeUs, Keys_.DeadlineUs());
    PumpInput(wakeUs > now ? wakeUs - now : 0);
    Service();
    if (!Core_.Keys().Empty()) return;
  }
}

void TerminalHost::SleepUntil(uint64_t deadlineUs) {
  for (;;) {
    ServiceSignals();
    const uint64_t now = MonotonicNowUs();
    SendDue(now);
    if (State_.Restored) break;
    const bool awaitingAnswer = State_.Held && State_.Pacer.AnswerOwed();
    if (Output_.Idle() && !awaitingAnswer) {
      if (!State_.Held || State_.NextWriteUs >= deadlineUs) break;
      SleepUntilMonotonicUs(State_.NextWriteUs);
      continue;
    }
    // The clock's own sleep keeps the deadline exact; this wait stops short of it.
    constexpr uint64_t ClockSleepUs = 1000;
    const uint64_t wakeUs =
        awaitingAnswer ? std::min(deadlineUs, NextDrawUs() + ClockSleepUs) : deadlineUs;
    if (wakeUs <= now + ClockSleepUs) break;
    // Room on the output, the status answer (or keys) on the input, or a signal.
    PumpInput(wakeUs - now - ClockSleepUs);
  }
  SleepUntilMonotonicUs(deadlineUs);
}

bool TerminalHost::Show(const ShownPicture& picture, bool, bool, uint64_t nowUs) {
  ServiceSignals();
  if (!picture.HaveCells() || !Screen_.WantScreen(picture.Cells(), picture.Palette())) return true;
  State_.Held = !Screen_.WantedScreenShown();
  if (State_.Held) SendDue(nowUs);
  return true;
}

}  // namespace host::terminal
