/*
 * Turns the install root, a date and a byte count into name and value pairs for the uninstall
 * entry, without touching the registry. uninstallConventionTexts copies the date it is given
 * unchecked, so the choice between an earlier date and today has to be made beforehand in
 * installDate.
 */
#include "base/uninstall_conventions.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "base/layout.h"

namespace tavrin {
namespace {

bool allDigits(std::string_view text) {
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

int number(std::string_view digits) {
  int value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return value;
}

// Length and digits are tested first, so the fixed offsets are in range and number() sees digits
// only: "20240305" is read as 2024, 3 and 5.
bool isDateText(std::string_view text) {
  if (text.size() != 8 || !allDigits(text)) return false;
  const int month = number(text.substr(4, 2));
  const int day = number(text.substr(6, 2));
  return number(text.substr(0, 4)) > 0 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The number at the start of `part`, 0 when there is none or it does not fit.
std::uint32_t leadingNumber(std::string_view part) {
  std::uint32_t value = 0;
  // Parsing stops at the first character that is not a digit, so "18-rc1" gives 18.
  const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
  return error == std::errc() ? value : 0;
}

}  // namespace

std::string dateText(const CalendarDate& date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", date.year, date.month, date.day);
  return text;
}

std::string installDate(std::optional<std::string_view> earlier, const CalendarDate& today) {
  if (earlier && isDateText(*earlier)) return std::string(*earlier);
  return dateText(today);
}

std::string quietUninstallCommand(std::string_view root) {
  return uninstallCommand(root) + " --silent";
}

std::vector<RegistryValue> uninstallConventionTexts(std::string_view root,
                                                    std::string_view installDate) {
  return {
      {"QuietUninstallString", quietUninstallCommand(root)},
      {"InstallDate", std::string(installDate)},
  };
}

std::vector<RegistryNumber> uninstallConventionNumbers(std::uint64_t installedBytes) {
  // The registry value holds 32 bits; a larger count is capped here, because the cast alone would
  // wrap it to a small size.
  constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
  // Adding the remainder test instead of 1023 avoids overflow near the top of the range: 1025
  // bytes give 1 + 1 = 2, 2048 give 2.
  const std::uint64_t kilobytes = installedBytes / 1024 + (installedBytes % 1024 != 0);
  const VersionParts version = versionParts(layout::productVersion);
  return {
      {"EstimatedSize", static_cast<std::uint32_t>(kilobytes < most ? kilobytes : most)},
      {"NoModify", 1},
      {"NoRepair", 1},
      {"VersionMajor", version.major},
      {"VersionMinor", version.minor},
  };
}

VersionParts versionParts(std::string_view version) {
  const std::size_t first = version.find('.');
  VersionParts parts;
  // Without a dot, `first` is npos and substr takes the whole text: "7" gives major 7, and minor
  // keeps its 0.
  parts.major = leadingNumber(version.substr(0, first));
  if (first == std::string_view::npos) return parts;
  const std::string_view rest = version.substr(first + 1);
  parts.minor = leadingNumber(rest.substr(0, rest.find('.')));
  return parts;
}

}  // namespace tavrin
