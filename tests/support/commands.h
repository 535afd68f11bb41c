#pragma once
// Other programs a test runs.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace test_support {

// A shell command's standard output; its wait status in status when asked, -1 when it could
// not run.
inline std::string CommandOutput(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  }
  const int ended = pipe ? pclose(pipe) : -1;
  if (status) *status = ended;
  return output;
}

inline bool HaveCommand(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace test_support
