#pragma once
// A scratch file of the fuzz target's own in /tmp, rewritten with each input, for the code
// that reads its input by name.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

inline const std::string& FixturePath() {
  static const std::string path = [] {
    char name[] = "/tmp/kov-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) std::abort();
    close(fd);
    return std::string(name);
  }();
  return path;
}

inline void WriteFixture(const void* data, size_t size) {
  FILE* f = std::fopen(FixturePath().c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0) std::abort();
}
