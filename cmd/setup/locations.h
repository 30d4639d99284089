// The binaries setup installs and where they go.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

inline constexpr std::string_view kWidgetBinary = "vessik-widget.exe";
inline constexpr std::string_view kMeterBinary = "vessik-meter.exe";
// Both procedures walk the binaries in this order.
inline constexpr std::array<std::string_view, 2> kBinaries = {kWidgetBinary, kMeterBinary};
// The copy of setup an install keeps in the install directory, so that the add-on can be
// removed later; it is not one of the binaries.
inline constexpr std::string_view kKeptSetup = "vessik-meter-setup.exe";
// The family prefix both names carry; a source folder may hold them without it.
inline constexpr std::string_view kFamilyPrefix = "vessik-";

// LOCALAPPDATA (or the local application-data folder) joined with "vessik-meter".
std::string installDir();

// Ordered one-line texts "subject: error", summarised in the final dialog.
using Warnings = std::vector<std::string>;

class Console;

// How an integration stage reports its outcome: the success line, or a warnings entry
// "subject: error" and the line failurePrefix + error on standard error.
struct StageReport {
  std::string_view subject;
  std::string_view failurePrefix;
  std::string_view success;
};

}  // namespace setup
