#pragma once
// The terminal host's output: bytes queued and written as fast as the terminal takes them,
// through a non-blocking second open of its terminal or pipe where one can be made, so a slow
// reader never holds the program up (the shell's own descriptor keeps its flags).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace host::terminal {

class TerminalWriter {
 public:
  TerminalWriter() = default;
  TerminalWriter(const TerminalWriter&) = delete;
  TerminalWriter& operator=(const TerminalWriter&) = delete;
  ~TerminalWriter() { Close(); }

  void Open(int fd);
  void Close();

  int Fd() const { return Fd_; }
  // Writing failed (the terminal is gone, or its modes could not be set): nothing more goes.
  bool Failed() const { return Failed_; }
  void Fail() { Failed_ = true; }
  // After Stop nothing more is written (the terminal is the shell's again).
  void Stop() { Stopped_ = true; }
  // True when the terminal took everything sent.
  bool Idle() const { return Pending_.empty(); }

  void Send(std::string_view bytes);
  // Writes what the terminal takes now; true when nothing is left.
  bool SendPending();
  // Drops what is left unwritten.
  void Forget();
  // Waits for the terminal to take everything, up to untilUs on the monotonic clock; true when
  // it did.
  bool Drain(uint64_t untilUs);

 private:
  int Fd_ = -1;
  bool OwnFd_ = false;
  std::string Pending_{};  // what the terminal has not taken yet
  size_t PendingSent_ = 0;
  bool Failed_ = false;
  bool Stopped_ = false;
};

}  // namespace host::terminal
