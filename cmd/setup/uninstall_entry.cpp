// The Installed-apps entry (its values, written and deleted under a lock shared by every
// run) and the kept copy of setup it runs, with the install and uninstall stages for both.
#include "uninstall_entry.h"

#include <windows.h>

#include "path/path.h"
#include "sys/dir.h"
#include "sys/fs.h"
#include "sys/identity.h"
#include "sys/swap.h"
#include "sys/sync.h"

namespace setup {
namespace {

// Runs of setup for different install directories may overlap, yet the entry is one per
// user: they take turns at it, so a rewrite never meets a delete half way.
constexpr std::string_view kEntryLock = "Local\\VessikMeterSetup-UninstallEntry";
constexpr unsigned kEntryLockWaitMs = 30000;

// What of ours dir holds: the kilobytes, rounded up, of the binaries and the kept copy, and
// whether the widget is among them.
struct Installed {
  std::uint32_t kb = 0;
  bool widget = false;
};
Installed installed(std::string_view dir) {
  std::uint64_t bytes = 0;
  Installed found;
  if (auto entries = sys::listDirectory(dir)) {
    for (const sys::DirEntry& e : *entries) {
      if (e.attributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      bool ours = sys::sameName(e.name, kKeptSetup);
      for (std::string_view b : kBinaries) ours = ours || sys::sameName(e.name, b);
      if (ours) bytes += e.size;
      found.widget = found.widget || sys::sameName(e.name, kWidgetBinary);
    }
  }
  const std::uint64_t kb = (bytes + 1023) / 1024;
  found.kb = kb > 0xffffffffu ? 0xffffffffu : static_cast<std::uint32_t>(kb);
  return found;
}

// yyyymmdd. Written digit by digit: the printf family would bring 25 KB of formatting.
std::string today() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  std::string out;
  for (unsigned v : {t.wYear / 100u, t.wYear % 100u, unsigned{t.wMonth}, unsigned{t.wDay}}) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
  }
  return out;
}

}  // namespace

std::vector<sys::RegistryValue> uninstallEntryValues(std::string_view dir, bool hasWidget,
                                                     std::uint32_t sizeKB, std::string_view date) {
  const std::string kept = "\"" + path::join({dir, kKeptSetup}) + "\" -uninstall";
  return {
      {"DisplayName", std::string(VESSIK_PRODUCT_NAME)},
      {"Publisher", std::string(VESSIK_PUBLISHER)},
      {"DisplayVersion", std::string(VESSIK_VERSION)},
      {"DisplayIcon", path::join({dir, hasWidget ? kWidgetBinary : kKeptSetup})},
      {"InstallLocation", std::string(dir)},
      {"UninstallString", kept},
      {"QuietUninstallString", kept + " -quiet"},
      {"EstimatedSize", sizeKB},
      {"InstallDate", std::string(date)},
      {"NoModify", std::uint32_t{1}},
      {"NoRepair", std::uint32_t{1}},
  };
}

base::Status keepSetup(std::string_view executablePath, std::string_view dir) {
  const std::string kept = path::join({dir, kKeptSetup});
  // A running program cannot be written over, and reading it onto itself would gain nothing.
  if (sys::sameFile(executablePath, kept)) return {};
  return sys::copyFile(executablePath, kept);
}

base::Status addUninstallEntry(std::string_view dir) {
  auto lock = sys::lockMutex(kEntryLock, kEntryLockWaitMs);
  if (!lock) return base::unexpected(lock.error());
  const Installed files = installed(dir);
  return sys::writeUserValues(kUninstallKey,
                              uninstallEntryValues(dir, files.widget, files.kb, today()));
}

base::Status removeUninstallEntry() {
  auto lock = sys::lockMutex(kEntryLock, kEntryLockWaitMs);
  if (!lock) return base::unexpected(lock.error());
  return sys::deleteUserKey(kUninstallKey);
}

void uninstallEntryInstallStage(Console& c, std::string_view executablePath, std::string_view dir,
                                Warnings& warnings) {
  // Without its program the entry would lead nowhere, so a failed copy skips it.
  base::Status result = keepSetup(executablePath, dir);
  if (result) result = addUninstallEntry(dir);
  reportStage(c, warnings, result,
              {"uninstall entry",
               "  Warning: could not add uninstall entry: ", "  Uninstall entry added."});
}

void uninstallEntryUninstallStage(Console& c, Warnings& warnings) {
  outLine(c, "Removing uninstall entry...");
  reportStage(c, warnings, removeUninstallEntry(),
              {"uninstall entry",
               "  Warning: could not remove uninstall entry: ", "  Uninstall entry removed."});
}

}  // namespace setup
