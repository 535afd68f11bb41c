#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/files.h"

namespace {

constexpr char CtrlZ = 26;
// The viewer shows 75 columns a row; a longer line would spill into the next row's margin.
constexpr size_t ViewerColumns = 75;
constexpr size_t MaxLines = 200;

std::string Read(const std::string& name) {
  return test_support::FileText(std::string(PACK_SOURCE_DIR) + "/" + name);
}

// Lines as the viewer reads them: CR ends a line, the LF after it goes with it, Ctrl-Z ends
// the file. Also reports whether every line ended in CR LF.
std::vector<std::string> Lines(const std::string& bytes, bool& allCrLf) {
  std::vector<std::string> lines;
  std::string end = bytes.substr(0, bytes.find(CtrlZ));
  allCrLf = true;
  size_t start = 0;
  while (start < end.size()) {
    size_t cr = end.find('\r', start);
    if (cr == std::string::npos || cr + 1 >= end.size() || end[cr + 1] != '\n') allCrLf = false;
    if (cr == std::string::npos) cr = end.size();
    lines.push_back(end.substr(start, cr - start));
    start = cr + 2;
  }
  return lines;
}

class PackText : public testing::TestWithParam<const char*> {};

TEST_P(PackText, ReadsAsCodePage437LinesWithCrLf) {
  std::string bytes = Read(GetParam());
  ASSERT_FALSE(bytes.empty());
  bool allCrLf = false;
  std::vector<std::string> lines = Lines(bytes, allCrLf);
  EXPECT_TRUE(allCrLf);
  EXPECT_LE(lines.size(), MaxLines);
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("line " + std::to_string(i + 1));
    EXPECT_LE(lines[i].size(), ViewerColumns);
    for (unsigned char c : lines[i]) {
      // Control codes would act on the console instead of drawing (bell, tab, line feed...).
      EXPECT_TRUE(c >= 32 && c != 127) << "code " << static_cast<int>(c);
    }
    EXPECT_TRUE(lines[i].empty() || lines[i].back() != ' ') << "trailing blank";
  }
  // A Ctrl-Z may only close the file.
  size_t ctrlZ = bytes.find(CtrlZ);
  if (ctrlZ != std::string::npos) {
    EXPECT_EQ(ctrlZ, bytes.size() - 1);
  }
}

TEST_P(PackText, StoresBlockCharactersAsSingleBytes) {
  std::string bytes = Read(GetParam());
  // Full, lower and upper half blocks in code page 437, never their UTF-8 forms.
  EXPECT_TRUE(bytes.find('\xDB') != std::string::npos || bytes.find('\xDC') != std::string::npos ||
              bytes.find('\xDF') != std::string::npos);
  EXPECT_EQ(bytes.find("\xE2\x96"), std::string::npos);
}

TEST_P(PackText, ListsOnlyFictionalPhoneNumbers) {
  std::string bytes = Read(GetParam());
  std::regex phone(R"(\(?\d{3}\)?[ -]\d{3}-\d{4})");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), phone);
       it != std::sregex_iterator(); ++it) {
    EXPECT_NE(it->str().find("555"), std::string::npos) << it->str();
  }
}

INSTANTIATE_TEST_SUITE_P(Pack, PackText,
                         testing::Values("KOV-0793.NFO", "KOV-0793.SIT", "KOV-0793.MEM"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(9);
                         });

TEST(PackTexts, InformationFileIsLongEnoughToScroll) {
  bool allCrLf = false;
  EXPECT_GT(Lines(Read("KOV-0793.NFO"), allCrLf).size(), 45u);
}

TEST(PackTexts, AtLeastOneFileEndsInCtrlZ) {
  int closed = 0;
  for (const char* name : {"KOV-0793.NFO", "KOV-0793.SIT", "KOV-0793.MEM"}) {
    std::string bytes = Read(name);
    if (!bytes.empty() && bytes.back() == CtrlZ) ++closed;
  }
  EXPECT_GE(closed, 1);
}

}  // namespace
