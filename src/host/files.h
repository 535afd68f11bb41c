#pragma once
// The machine's files as the text viewer reads them: a regular file opened by name, read in
// blocks and closed. The hosts provide them (POSIX, which the page has too, through
// emscripten's file system), so the logic opens no file itself.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace host {

enum class FileError : uint8_t {
  Ok,
  NoFile,       // the name's folder exists, the name does not
  NoPath,       // the folder does not, or a part of the path is no folder, or it is too long
  TooManyOpen,  // no descriptor is free
  Denied,       // not a regular file, or not readable
  ReadFault,
};

class Files {
 public:
  virtual ~Files() = default;

  // A handle in handle, or why not. Anything but a regular file under the name (a folder, a
  // pipe, a device) is Denied rather than opened, so it can neither hang nor run on.
  virtual FileError Open(std::string_view name, int& handle) = 0;
  // Up to into.size() bytes, their number in count: 0 at the end of the file.
  virtual FileError Read(int handle, std::span<uint8_t> into, size_t& count) = 0;
  virtual FileError Close(int handle) = 0;
};

}  // namespace host
