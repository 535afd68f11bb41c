#pragma once
// Rows of the test tables print as their names, so the registered test names stay the same
// from one build to the next. Argument-dependent lookup finds it only in the rows' own
// namespace: bring it there with `using test_support::PrintTo;`.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace test_support {

template <typename Row>
requires requires(const Row& row) {
  row.Name;
}
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.Name;
}

// A name as a test's name: letters and digits kept, anything else as '_'.
inline std::string TestName(std::string_view name) {
  std::string kept;
  for (const char c : name) kept += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return kept;
}

// A row's name as its test's name.
struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return TestName(info.param.Name);
  }
};

}  // namespace test_support
