#pragma once
// What every program says of itself: the project's version (set once, in CMake), --help and
// --version answered alike, and the pack: which of its files a folder lacks and where the
// installed sample pack is.

#include <array>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

std::string_view Version();

// When args (those after the program's name) hold --help or --version: prints the usage, or
// "NAME VERSION", on standard output and returns true; the program then ends with 0.
bool AnsweredHelpOrVersion(std::span<char* const> args, std::string_view name,
                           std::string_view usage);

constexpr std::array<std::string_view, 5> PackFiles = {"KOV1.DAT", "KOV2.DAT", "KOV-0793.NFO",
                                                       "KOV-0793.SIT", "KOV-0793.MEM"};

// Makes folder the current directory; false, with the reason on standard error, when it
// cannot.
bool EnteredFolder(const char* folder);

// The pack files missing from a folder, in the order above.
std::vector<std::string_view> MissingPackFiles(const std::filesystem::path& folder);

// The sample pack installed with this program: beside its binary as an install lays it out
// (any prefix), or the build tree's; else where the configured prefix puts it.
std::filesystem::path InstalledPack();

// "no pack in FOLDER: A and B are missing; the sample pack is in PATH".
std::string NoPackLine(const std::filesystem::path& folder,
                       std::span<const std::string_view> missing);

}  // namespace app
