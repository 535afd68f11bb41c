#pragma once
// A copy of the sample pack (KOV_PACK) in a fresh temporary directory, for a test that
// changes its files; removed with it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace test_support {

class PackCopy {
 public:
  PackCopy() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kov-pack-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    Dir_ = pattern;
    // The pack's own files: its folder in the build tree holds the build's files too.
    for (const char* name :
         {"KOV1.DAT", "KOV2.DAT", "KOV-0793.NFO", "KOV-0793.SIT", "KOV-0793.MEM"})
      std::filesystem::copy_file(std::filesystem::path(KOV_PACK) / name, Dir_ / name);
  }
  ~PackCopy() { std::filesystem::remove_all(Dir_); }
  PackCopy(const PackCopy&) = delete;
  PackCopy& operator=(const PackCopy&) = delete;

  const std::filesystem::path& Dir() const { return Dir_; }
  // The file of that name holds content instead.
  void Replace(const std::string& name, const std::string& content) const {
    std::ofstream out(Dir_ / name, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    ASSERT_TRUE(out.good()) << name;
  }
  void Remove(const std::string& name) const {
    ASSERT_TRUE(std::filesystem::remove(Dir_ / name)) << name;
  }

 private:
  std::filesystem::path Dir_;
};

}  // namespace test_support
