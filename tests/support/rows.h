#pragma once
// Rows of the test tables print as their names, so the registered test names stay the same
// from one build to the next. Argument-dependent lookup finds it only in the rows' own
// namespace: bring it there with `using test_support::PrintTo;`.

#include <ostream>

namespace test_support {

template <typename Row>
requires requires(const Row& row) {
  row.Name;
}
void PrintTo(const Row& row, std::ostream* os) {
  *os << row.Name;
}

}  // namespace test_support
