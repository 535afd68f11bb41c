#include "app/about.h"

#include <cstdio>

#include "host/core/escaped.h"

namespace app {

namespace fs = std::filesystem;

std::string_view Version() {
  return KOV_VERSION;
}

bool AnsweredHelpOrVersion(std::span<char* const> args, std::string_view name,
                           std::string_view usage) {
  for (const std::string_view arg : args) {
    if (arg == "--help") {
      std::fwrite(usage.data(), 1, usage.size(), stdout);
      return true;
    }
    if (arg == "--version") {
      std::printf("%.*s %.*s\n", int(name.size()), name.data(), int(Version().size()),
                  Version().data());
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> MissingPackFiles(const fs::path& folder) {
  std::vector<std::string_view> missing;
  std::error_code ec;
  for (const std::string_view name : PackFiles) {
    if (!fs::exists(folder / name, ec)) missing.push_back(name);
  }
  return missing;
}

fs::path InstalledPack() {
  std::error_code ec;
  const fs::path bin = fs::read_symlink("/proc/self/exe", ec).parent_path();
  if (!ec) {
    for (const fs::path& pack : {bin / ".." / KOV_DATADIR / "kov0793/pack", bin / ".." / "pack"}) {
      if (MissingPackFiles(pack).empty()) return pack.lexically_normal();
    }
  }
  return fs::path(KOV_FULL_DATADIR) / "kov0793/pack";
}

std::string NoPackLine(const fs::path& folder, std::span<const std::string_view> missing) {
  std::string files;
  for (size_t i = 0; i < missing.size(); ++i) {
    if (i > 0) files += i + 1 == missing.size() ? " and " : ", ";
    files += missing[i];
  }
  std::string where = fs::absolute(folder).lexically_normal().string();
  if (where.size() > 1 && where.back() == '/') where.pop_back();
  return "no pack in " + where + ": " + files + (missing.size() == 1 ? " is" : " are") +
         " missing; the sample pack is in " + InstalledPack().string();
}

bool EnteredFolder(const char* folder) {
  std::error_code failed;
  std::filesystem::current_path(folder, failed);
  if (failed)
    std::fprintf(stderr, "%s: %s\n", host::Escaped(folder).c_str(), failed.message().c_str());
  return !failed;
}

}  // namespace app
