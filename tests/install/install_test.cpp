// `cmake --install` into a scratch prefix: the presenter and the user tools in bin/, the
// sample pack in share/kov0793/pack/, the man pages (the presenter's in section 6, the
// tools' in 1), Debian's copyright and changelog, and a desktop entry that starts the
// presenter in the installed pack.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/commands.h"
#include "support/files.h"
#include "support/rows.h"
#include "support/temp_dir.h"

namespace install_test {
namespace {

namespace fs = std::filesystem;
using test_support::CommandOutput;
using test_support::FileText;
using test_support::PrintTo;

// KOV_BUILD_DIR comes in as a string literal from the build. It has to name a tree that is already
// built, since the install copies out of it and the pack test compares against its pack directory.
const fs::path Build = KOV_BUILD_DIR;

// googletest makes a new fixture object for each test, so each one pays for a full install and
// none sees what another left in the prefix.
class Installed : public test_support::InTempDir {
 protected:
  void SetUp() override {
    // The base runs first because the prefix is built from Dir_ on the next line.
    InTempDir::SetUp();
    Prefix_ = Dir_ / "prefix";
    // Starting at -1 means a status that was never filled in counts as a failure, not as success.
    int status = -1;
    const std::string log = CommandOutput(
        "cmake --install '" + Build.string() + "' --prefix '" + Prefix_.string() + "' 2>&1",
        &status);
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
    // with a half-filled prefix. The log holds stderr as well, which is where cmake puts its
    // errors.
    ASSERT_EQ(status, 0) << log;
  }

  fs::path Prefix_;
};

// Asks for a regular file that users other than the owner and group may run: mode 0755 passes,
// 0750 does not. stat follows symbolic links, and a missing path makes it return nonzero, which
// gives false.
bool Executable(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXOTH);
}

TEST_F(Installed, ThePresenterAndTheSnapshotToolAreInBin) {
  EXPECT_TRUE(Executable(Prefix_ / "bin/kov0793"));
  EXPECT_TRUE(Executable(Prefix_ / "bin/kov0793-snapshots"));
}

#ifndef KOV_HAVE_RECORDER
// This has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper it
// would leave only the helper and the test would carry on.
#define REQUIRE_RECORDER() \
  GTEST_SKIP() << "kov0793-record is not built here (FFmpeg's development files are missing)"
#else
#define REQUIRE_RECORDER()
#endif

TEST_F(Installed, TheRecorderIsInBinWhenBuilt) {
  REQUIRE_RECORDER();
  EXPECT_TRUE(Executable(Prefix_ / "bin/kov0793-record"));
}

// Its page's OPTIONS are those its --help names, so the two cannot drift apart unseen.
TEST_F(Installed, TheRecordersPageNamesEachOptionItHas) {
  REQUIRE_RECORDER();
  if (!test_support::HaveCommand("groff")) GTEST_SKIP() << "groff (groff-base) is not installed";
  // One match per line, then sorted with repeats dropped, so neither the order nor the number of
  // mentions matters in the comparison. The pattern stops at anything but a lower-case letter:
  // --frame-rate would count as --frame.
  const std::string options = " | grep -o -- '--[a-z]*' | sort -u";
  const std::string help =
      CommandOutput("'" + (Prefix_ / "bin/kov0793-record").string() + "' --help" + options);
  // Without a known option here, two empty lists would compare equal below and the test would pass
  // on nothing.
  EXPECT_NE(help.find("--pack"), std::string::npos) << help;
  // The -P-cbou flags make groff's terminal driver print plain text without escapes or
  // overstriking, so sed's anchors can match the headings. The range runs from OPTIONS to the next
  // line that starts with a capital, which is the next heading because body text is indented.
  EXPECT_EQ(
      CommandOutput("gzip -dc '" + (Prefix_ / "share/man/man1/kov0793-record.1.gz").string() +
                    "' | groff -man -Tascii -P-cbou 2>/dev/null | sed -n '/^OPTIONS$/,/^[A-Z]/p'" +
                    options),
      help);
}

TEST_F(Installed, TheSamplePackIsTheBuiltOne) {
  for (const char* name :
       {"KOV1.DAT", "KOV2.DAT", "KOV-0793.NFO", "KOV-0793.SIT", "KOV-0793.MEM"}) {
    const std::string installed = FileText(Prefix_ / "share/kov0793/pack" / name);
    // Checked apart from the comparison, since two empty texts would be equal.
    EXPECT_FALSE(installed.empty()) << name;
    EXPECT_EQ(installed, FileText(Build / "pack" / name)) << name;
  }
}

struct ManPage {
  const char* Name;
  const char* Installed;
  const char* Title;
};

// Installed already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class InstalledManPage : public Installed, public ::testing::WithParamInterface<ManPage> {};

// Compressed in its section, and man's formatter finds nothing to warn of in it.
TEST_P(InstalledManPage, IsInItsSectionCompressed) {
  const fs::path page = Prefix_ / GetParam().Installed;
  ASSERT_TRUE(fs::exists(page));
  const std::string text = "gzip -dc '" + page.string() + "'";
  // This stands before the groff check so that the title is compared even where groff is missing.
  // head keeps the line's newline, hence the one added to the title.
  EXPECT_EQ(CommandOutput(text + " | head -n 1"), std::string(GetParam().Title) + "\n");
  if (!test_support::HaveCommand("groff")) GTEST_SKIP() << "groff (groff-base) is not installed";
  // -ww turns on all warnings and -z drops the formatted page, so whatever is left in the output
  // is a complaint.
  EXPECT_EQ(CommandOutput(text + " | groff -man -ww -z 2>&1"), "");
}

const ManPage ManPages[] = {
    {"kov0793", "share/man/man6/kov0793.6.gz",
     ".TH KOV0793 6 \"December 2026\" \"kov0793 " KOV_VERSION "\" \"Games and demos\""},
    {"kov0793_snapshots", "share/man/man1/kov0793-snapshots.1.gz",
     ".TH KOV0793-SNAPSHOTS 1 \"December 2026\" \"kov0793 " KOV_VERSION "\" \"User Commands\""},
#ifdef KOV_HAVE_RECORDER
    {"kov0793_record", "share/man/man1/kov0793-record.1.gz",
     ".TH KOV0793-RECORD 1 \"December 2026\" \"kov0793 " KOV_VERSION "\" \"User Commands\""},
#endif
};

INSTANTIATE_TEST_SUITE_P(Pages, InstalledManPage, ::testing::ValuesIn(ManPages),
                         test_support::RowName());

// Debian's forms: the copyright machine-readable, naming the system's copy of the GPL, and
// a changelog whose last entry is this version.
TEST_F(Installed, TheCopyrightAndTheChangelogAreDebians) {
  const fs::path doc = Prefix_ / "share/doc/kov0793";
  const std::string copyright = FileText(doc / "copyright");
  // With a start position of 0, rfind can match only at the very beginning, which makes this a
  // prefix test.
  EXPECT_EQ(copyright.rfind(
                "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u)
      << copyright;
  EXPECT_NE(copyright.find("/usr/share/common-licenses/GPL-2"), std::string::npos);
  // KOV_VERSION is a string literal joined to its neighbours by the compiler. Raising the version
  // without a new entry at the top of the changelog fails here.
  EXPECT_EQ(CommandOutput("gzip -dc '" + (doc / "changelog.gz").string() + "' | head -n 1"),
            "kov0793 (" KOV_VERSION ") unstable; urgency=medium\n");
}

TEST_F(Installed, TheDesktopEntryStartsThePresenterInTheInstalledPack) {
  const fs::path entry = Prefix_ / "share/applications/kov0793.desktop";
  const std::string text = FileText(entry);
  EXPECT_NE(text.find("\nExec=" + (Prefix_ / "bin/kov0793").string() + "\n"), std::string::npos)
      << text;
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

// The icon in the hicolor theme, drawn from the logo at each size, that the desktop entry
// names; the AppStream metadata that software centres read, valid as appstreamcli sees it.
TEST_F(Installed, TheIconAndTheMetadataAreWhereDesktopsLook) {
  const fs::path hicolor = Prefix_ / "share/icons/hicolor";
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    const fs::path icon =
        hicolor / (std::to_string(size) + "x" + std::to_string(size)) / "apps/kov0793.png";
    ASSERT_TRUE(fs::exists(icon)) << icon;
    // The PNG's header: its width and height, big-endian, at bytes 16 and 20.
    const std::string png = FileText(icon);
    ASSERT_GT(png.size(), 24u);
    const auto at = [&](size_t i) {
      return (uint32_t(uint8_t(png[i])) << 24) | (uint32_t(uint8_t(png[i + 1])) << 16) |
             (uint32_t(uint8_t(png[i + 2])) << 8) | uint32_t(uint8_t(png[i + 3]));
    };
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(at(16), uint32_t(size));
    EXPECT_EQ(at(20), uint32_t(size));
  }
  const std::string svg = FileText(hicolor / "scalable/apps/kov0793.svg");
  EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
  EXPECT_GT(std::count(svg.begin(), svg.end(), '\n'), 1000) << "the logo's dots";
  EXPECT_NE(FileText(Prefix_ / "share/applications/kov0793.desktop").find("\nIcon=kov0793\n"),
            std::string::npos);

  const fs::path metainfo = Prefix_ / "share/metainfo/example.c_seed_64a6cc59.kov0793.metainfo.xml";
  const std::string text = FileText(metainfo);
  EXPECT_NE(text.find("<release version=\"" KOV_VERSION "\""), std::string::npos) << text;
  EXPECT_NE(text.find("<launchable type=\"desktop-id\">kov0793.desktop</launchable>"),
            std::string::npos);
  if (!test_support::HaveCommand("appstreamcli"))
    GTEST_SKIP() << "appstreamcli (appstream) is not installed";
  int status = -1;
  const std::string said = CommandOutput(
      "appstreamcli validate --no-net --pedantic '" + metainfo.string() + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << said;
}

// The installed tool on the installed pack: everything a run reads is there.
TEST_F(Installed, TheInstalledSnapshotToolRunsOnTheInstalledPack) {
  int status = -1;
  // The output directory is relative and the check below looks under Dir_, so the command relies
  // on Dir_ being the working directory.
  const std::string written =
      CommandOutput("'" + (Prefix_ / "bin/kov0793-snapshots").string() + "' '" +
                        (Prefix_ / "share/kov0793/pack").string() + "' shots 2>&1",
                    &status);
  EXPECT_EQ(status, 0) << written;
  for (const char* shot : {"device-menu", "intro-colour-scroller", "file-menu", "viewer"})
    EXPECT_TRUE(fs::exists(Dir_ / "shots" / (std::string(shot) + ".png"))) << shot;
}

// Started where there is no pack, the installed presenter names the prefix's sample pack.
TEST_F(Installed, TheInstalledPresenterNamesTheInstalledPack) {
  fs::create_directory("empty");
  const std::string errors =
      CommandOutput("cd empty && env -u DISPLAY -u WAYLAND_DISPLAY '" +
                    (Prefix_ / "bin/kov0793").string() + "' </dev/null 2>&1 >/dev/null");
  EXPECT_NE(
      errors.find("; the sample pack is in " + (Prefix_ / "share/kov0793/pack").string() + "\n"),
      std::string::npos)
      << errors;
}

}  // namespace
}  // namespace install_test
