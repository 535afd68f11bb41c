// `cmake --install` into a scratch prefix: the presenter and the user tools in bin/, the
// sample pack in share/kov0793/pack/, the man page in section 6, and a desktop entry that
// starts the presenter in the installed pack.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/commands.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace install_test {
namespace {

namespace fs = std::filesystem;
using test_support::CommandOutput;
using test_support::FileText;

const fs::path Build = KOV_BUILD_DIR;

class Installed : public test_support::InTempDir {
 protected:
  void SetUp() override {
    InTempDir::SetUp();
    Prefix_ = Dir_ / "prefix";
    int status = -1;
    const std::string log = CommandOutput(
        "cmake --install '" + Build.string() + "' --prefix '" + Prefix_.string() + "' 2>&1",
        &status);
    ASSERT_EQ(status, 0) << log;
  }

  fs::path Prefix_;
};

bool Executable(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXOTH);
}

TEST_F(Installed, ThePresenterAndTheSnapshotToolAreInBin) {
  EXPECT_TRUE(Executable(Prefix_ / "bin/kov0793"));
  EXPECT_TRUE(Executable(Prefix_ / "bin/kov0793-snapshots"));
}

TEST_F(Installed, TheSamplePackIsTheBuiltOne) {
  for (const char* name :
       {"KOV1.DAT", "KOV2.DAT", "KOV-0793.NFO", "KOV-0793.SIT", "KOV-0793.MEM"}) {
    const std::string installed = FileText(Prefix_ / "share/kov0793/pack" / name);
    EXPECT_FALSE(installed.empty()) << name;
    EXPECT_EQ(installed, FileText(Build / "pack" / name)) << name;
  }
}

TEST_F(Installed, TheManPageIsInSection6Compressed) {
  const fs::path page = Prefix_ / "share/man/man6/kov0793.6.gz";
  ASSERT_TRUE(fs::exists(page));
  EXPECT_EQ(CommandOutput("gzip -dc '" + page.string() + "' | head -n 1"),
            ".TH KOV0793 6 \"December 2026\" \"kov0793\" \"Games and demos\"\n");
}

TEST_F(Installed, TheDesktopEntryStartsThePresenterInTheInstalledPack) {
  const fs::path entry = Prefix_ / "share/applications/kov0793.desktop";
  const std::string text = FileText(entry);
  EXPECT_NE(text.find("\nExec=kov0793\n"), std::string::npos) << text;
  const fs::path pack = Prefix_ / "share/kov0793/pack";
  EXPECT_NE(text.find("\nPath=" + pack.string() + "\n"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(pack / "KOV1.DAT"));
  if (!test_support::HaveCommand("desktop-file-validate"))
    GTEST_SKIP() << "desktop-file-validate (desktop-file-utils) is not installed";
  int status = -1;
  const std::string complaints =
      CommandOutput("desktop-file-validate '" + entry.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << complaints;
}

// The installed tool on the installed pack: everything a run reads is there.
TEST_F(Installed, TheInstalledSnapshotToolRunsOnTheInstalledPack) {
  int status = -1;
  const std::string written =
      CommandOutput("'" + (Prefix_ / "bin/kov0793-snapshots").string() + "' '" +
                        (Prefix_ / "share/kov0793/pack").string() + "' shots 2>&1",
                    &status);
  EXPECT_EQ(status, 0) << written;
  for (const char* shot : {"device-menu", "intro-colour-scroller", "file-menu", "viewer"})
    EXPECT_TRUE(fs::exists(Dir_ / "shots" / (std::string(shot) + ".png"))) << shot;
}

}  // namespace
}  // namespace install_test
