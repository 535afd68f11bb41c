#pragma once
// Files a test reads back whole.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test_support {

// A file's bytes; empty when it cannot be read.
inline std::string FileText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace test_support
