#include "browser/line_reader.h"

#include <algorithm>

#include "host/files.h"
#include "host/host.h"
#include "screen/console.h"

namespace browser {
namespace {

constexpr uint8_t LineFeed = 10;
constexpr uint8_t CarriageReturn = 13;
constexpr uint8_t CtrlZ = 26;

// Big enough that a file of one 50 MB line is skipped in a few hundred reads.
constexpr size_t BufferSize = 64 * 1024;

struct ReaderState {
  // The host's files the open file came from, and its handle there.
  host::Files* Files = nullptr;
  int Handle = -1;
  std::array<uint8_t, BufferSize> Buffer{};
  size_t Position = 0;
  size_t Filled = 0;
  // The physical end was read, or a Ctrl-Z seen: nothing more comes from the file.
  bool Ended = false;
};

ReaderState State;

uint16_t DosCode(host::FileError error) {
  switch (error) {
    case host::FileError::Ok:
      return 0;
    case host::FileError::NoFile:
      return io::FileNotFound;
    case host::FileError::NoPath:
      return io::PathNotFound;
    case host::FileError::TooManyOpen:
      return io::TooManyOpenFiles;
    case host::FileError::Denied:
      return io::AccessDenied;
    case host::FileError::ReadFault:
      break;
  }
  return io::ReadFault;
}

// Refills the buffer once it is used up, unless the file has ended.
uint16_t Fill() {
  if (State.Position < State.Filled || State.Ended) return 0;
  // A file of gigabytes takes seconds to read: a break must not wait for its end.
  screen::CheckBreak();
  if (State.Handle < 0) return io::ReadFault;  // no file is open
  size_t count = 0;
  if (const uint16_t code = DosCode(State.Files->Read(State.Handle, State.Buffer, count)))
    return code;
  State.Position = 0;
  State.Filled = count;
  State.Ended = count == 0;
  return 0;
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
  host::Files& files = screen::ConsoleHost().FileAccess();
  int handle = -1;
  if (const uint16_t code = DosCode(files.Open(name, handle))) return code;
  State.Files = &files;
  State.Handle = handle;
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
  const int handle = State.Handle;
  if (handle < 0) return io::ReadFault;
  State.Handle = -1;
  return DosCode(State.Files->Close(handle));
}

void ZeroLineReaderState() {
  if (State.Handle >= 0) State.Files->Close(State.Handle);
  State = ReaderState{};
}

}  // namespace browser
