// The values of the uninstall entry beyond the six that name the product:
// those that Settings' list of apps and the tools that deploy to many
// machines (Intune, Configuration Manager, winget) read. Pure texts and
// numbers, so that each can be checked without a registry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/install_commands.h"

namespace tavrin {

struct RegistryNumber {  // a REG_DWORD value
  std::string_view name;
  std::uint32_t data = 0;
};

struct CalendarDate {
  int year = 0, month = 0, day = 0;
};

// "yyyymmdd", the form Windows reads InstallDate in.
std::string dateText(const CalendarDate& date);

// The InstallDate to write: the one an earlier install wrote, when it is a
// date in that form, so that an update keeps the day of the first install;
// otherwise `today`.
std::string installDate(std::optional<std::string_view> earlier, const CalendarDate& today);

// The command that removes the installation in `root` without a dialog: the
// registered uninstall command with the silent option.
std::string quietUninstallCommand(std::string_view root);

// The string values: QuietUninstallString and InstallDate.
std::vector<RegistryValue> uninstallConventionTexts(std::string_view root,
                                                    std::string_view installDate);

// The number values: EstimatedSize (kilobytes, rounded up, of the
// `installedBytes` that install wrote), NoModify and NoRepair (the list
// offers neither: the setup program has no such modes), VersionMajor and
// VersionMinor of the product version.
std::vector<RegistryNumber> uninstallConventionNumbers(std::uint64_t installedBytes);

// The leading numbers of a dotted version ("0.3.18" gives 0 and 3); a part
// that is missing or not a number counts as 0.
struct VersionParts {
  std::uint32_t major = 0, minor = 0;
};
VersionParts versionParts(std::string_view version);

}  // namespace tavrin
