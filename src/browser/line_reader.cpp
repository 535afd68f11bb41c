#include "browser/line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "screen/console.h"

namespace browser {
namespace {

constexpr uint8_t LineFeed = 10;
constexpr uint8_t CarriageReturn = 13;
constexpr uint8_t CtrlZ = 26;

// Big enough that a file of one 50 MB line is skipped in a few hundred reads.
constexpr size_t BufferSize = 64 * 1024;

struct ReaderState {
  int Fd = -1;
  std::array<uint8_t, BufferSize> Buffer{};
  size_t Position = 0;
  size_t Filled = 0;
  // The physical end was read, or a Ctrl-Z seen: nothing more comes from the file.
  bool Ended = false;
};

ReaderState State;

bool DirectoryOfExists(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return true;  // the current directory
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

uint16_t OpenFailureCode(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return DirectoryOfExists(path) ? io::FileNotFound : io::PathNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return io::PathNotFound;
    case EMFILE:
    case ENFILE:
      return io::TooManyOpenFiles;
    default:
      return io::AccessDenied;
  }
}

// Refills the buffer once it is used up, unless the file has ended.
uint16_t Fill() {
  if (State.Position < State.Filled || State.Ended) return 0;
  // A file of gigabytes takes seconds to read: a break must not wait for its end.
  screen::CheckBreak();
  for (;;) {
    const ssize_t count = read(State.Fd, State.Buffer.data(), State.Buffer.size());
    if (count >= 0) {
      State.Position = 0;
      State.Filled = static_cast<size_t>(count);
      State.Ended = count == 0;
      return 0;
    }
    if (errno != EINTR) return io::ReadFault;
  }
}

// The next byte without taking it, or -1 at the end of the file.
uint16_t Peek(int& ch) {
  if (const uint16_t code = Fill()) return code;
  ch = State.Ended ? -1 : State.Buffer[State.Position];
  if (ch == CtrlZ) {
    State.Ended = true;
    ch = -1;
  }
  return 0;
}

}  // namespace

uint16_t OpenTextFile(std::string_view name) {
  ZeroLineReaderState();  // a fresh buffer, and no descriptor left over from a failed load
  const std::string path(name);
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return OpenFailureCode(errno, path);
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return io::AccessDenied;
  }
  State.Fd = fd;
  return 0;
}

uint16_t TextFileAtEnd(bool& atEnd) {
  int ch = 0;
  const uint16_t code = Peek(ch);
  atEnd = ch < 0;
  return code;
}

uint16_t ReadTextLine(TextLine& line) {
  line.Length = 0;
  for (;;) {
    if (const uint16_t code = Fill()) return code;
    if (State.Ended) return 0;
    const uint8_t* begin = State.Buffer.data() + State.Position;
    const uint8_t* end = State.Buffer.data() + State.Filled;
    const uint8_t* stop =
        std::find_if(begin, end, [](uint8_t c) { return c == CarriageReturn || c == CtrlZ; });
    const size_t kept = std::min<size_t>(stop - begin, MaxLineLength - line.Length);
    std::copy_n(begin, kept, line.Chars.data() + line.Length);
    line.Length = static_cast<uint8_t>(line.Length + kept);
    State.Position = static_cast<size_t>(stop - State.Buffer.data());
    if (stop == end) continue;
    if (*stop == CtrlZ) {
      State.Ended = true;
      return 0;
    }
    ++State.Position;  // the carriage return
    int next = 0;
    if (const uint16_t code = Peek(next)) return code;
    if (next == LineFeed) ++State.Position;
    return 0;
  }
}

uint16_t CloseTextFile() {
  const int fd = State.Fd;
  State.Fd = -1;
  // Linux releases the descriptor even when close is interrupted.
  if (close(fd) != 0 && errno != EINTR) return io::ReadFault;
  return 0;
}

void ZeroLineReaderState() {
  if (State.Fd >= 0) close(State.Fd);
  State = ReaderState{};
}

}  // namespace browser
