// Outside text as the programs' lines quote it: what could act on a terminal is escaped,
// what a person reads stays.

#include <gtest/gtest.h>

#include <string>

#include "host/core/escaped.h"
#include "support/rows.h"

namespace {

using test_support::PrintTo;

struct Case {
  const char* Name;
  std::string Text;
  std::string Shown;
};

class Escaped : public ::testing::TestWithParam<Case> {};

TEST_P(Escaped, ShowsTheTextWithNothingThatActsOnATerminal) {
  EXPECT_EQ(host::Escaped(GetParam().Text), GetParam().Shown);
}

const Case Cases[] = {
    {"plain", "/home/ada/pack 2", "/home/ada/pack 2"},
    {"empty", "", ""},
    {"sequences", "\x1b[2J\x1b]0;x\a", "\\x1b[2J\\x1b]0;x\\x07"},
    {"line_ends_and_tab", "a\r\nb\tc", "a\\x0d\\x0ab\\x09c"},
    {"delete", "a\x7f", "a\\x7f"},
    {"backslash", "C:\\x1b", "C:\\x5cx1b"},
    {"utf8_names", "caf\xc3\xa9/\xe2\x95\x94/\xf0\x9f\x8e\xb5",
     "caf\xc3\xa9/\xe2\x95\x94/\xf0\x9f\x8e\xb5"},
    {"no_break_space_is_the_first_kept", "\xc2\xa0", "\xc2\xa0"},
    {"c1_in_utf8",
     "\xc2\x9b"
     "2J\xc2\x85",
     "\\xc2\\x9b2J\\xc2\\x85"},
    {"c1_bytes_alone",
     "\x9b"
     "2J\x90q\x9c",
     "\\x9b2J\\x90q\\x9c"},
    {"latin1_name", "caf\xe9", "caf\\xe9"},
    {"cut_sequence_at_the_end", "\xe2\x95", "\\xe2\\x95"},
    {"overlong_escape", "\xc0\x9b\xe0\x80\x9b", "\\xc0\\x9b\\xe0\\x80\\x9b"},
    {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
    {"past_unicode", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
    {"lead_then_escape", "\xc3\x1b[m", "\\xc3\\x1b[m"},
};

INSTANTIATE_TEST_SUITE_P(Texts, Escaped, ::testing::ValuesIn(Cases), test_support::RowName());

}  // namespace
