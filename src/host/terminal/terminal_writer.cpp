#include "host/terminal/terminal_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/core/clock.h"

namespace host::terminal {

void TerminalWriter::Open(int fd) {
  Close();
  Forget();
  Failed_ = Stopped_ = false;
  struct stat info {};
  // Files never block.
  if (fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    Fd_ = open(path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | O_APPEND);
  }
  OwnFd_ = Fd_ >= 0;
  if (!OwnFd_) Fd_ = fd;
}

void TerminalWriter::Close() {
  if (OwnFd_) close(Fd_);
  OwnFd_ = false;
  Fd_ = -1;
}

void TerminalWriter::Send(std::string_view bytes) {
  if (Stopped_ || Failed_ || bytes.empty()) return;
  Pending_ += bytes;
  SendPending();
}

bool TerminalWriter::SendPending() {
  while (PendingSent_ < Pending_.size()) {
    const ssize_t n = write(Fd_, Pending_.data() + PendingSent_, Pending_.size() - PendingSent_);
    if (n > 0) {
      PendingSent_ += size_t(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return false;
    } else {
      Failed_ = true;
      break;
    }
  }
  Forget();
  return true;
}

void TerminalWriter::Forget() {
  Pending_.clear();
  PendingSent_ = 0;
}

bool TerminalWriter::Drain(uint64_t untilUs) {
  while (!Failed_ && !SendPending()) {
    const uint64_t now = MonotonicNowUs();
    if (now >= untilUs) return false;
    pollfd room{Fd_, POLLOUT, 0};
    poll(&room, 1, int((untilUs - now + 999) / 1000));
  }
  return true;
}

}  // namespace host::terminal
