#include "host/core/posix_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace host {
namespace {

bool DirectoryOfExists(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return true;  // the current directory
  const std::string directory = slash == 0 ? "/" : path.substr(0, slash);
  struct stat info {};
  return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

FileError OpenFailure(int error, const std::string& path) {
  switch (error) {
    case ENOENT:
      return DirectoryOfExists(path) ? FileError::NoFile : FileError::NoPath;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return FileError::NoPath;
    case EMFILE:
    case ENFILE:
      return FileError::TooManyOpen;
    default:
      return FileError::Denied;
  }
}

class Posix final : public Files {
 public:
  FileError Open(std::string_view name, int& handle) override {
    const std::string path(name);
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return OpenFailure(errno, path);
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
      close(fd);
      return FileError::Denied;
    }
    handle = fd;
    return FileError::Ok;
  }

  FileError Read(int handle, std::span<uint8_t> into, size_t& count) override {
    for (;;) {
      const ssize_t n = read(handle, into.data(), into.size());
      if (n >= 0) {
        count = static_cast<size_t>(n);
        return FileError::Ok;
      }
      if (errno != EINTR) return FileError::ReadFault;
    }
  }

  FileError Close(int handle) override {
    // Linux releases the descriptor even when close is interrupted.
    if (close(handle) != 0 && errno != EINTR) return FileError::ReadFault;
    return FileError::Ok;
  }
};

}  // namespace

Files& PosixFiles() {
  static Posix files;
  return files;
}

}  // namespace host
