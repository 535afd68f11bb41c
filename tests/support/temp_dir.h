#pragma once
// A fresh temporary directory as the current directory for one test, removed after it.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace test_support {

class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kov-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    Dir_ = pattern;
    Previous_ = std::filesystem::current_path();
    std::filesystem::current_path(Dir_);
  }
  void TearDown() override {
    if (Dir_.empty()) return;
    std::filesystem::current_path(Previous_);
    std::filesystem::remove_all(Dir_);
  }

  std::filesystem::path Dir_;

 private:
  std::filesystem::path Previous_;
};

}  // namespace test_support
