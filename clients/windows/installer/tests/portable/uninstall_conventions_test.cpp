/*
 * Checks the values registered for uninstalling: the quiet command, the install date, the size and
 * the version numbers. Texts and numbers come back as lists whose order the tests rely on, with
 * EstimatedSize first among the numbers. The date and version rules are tested on their own, with
 * broken input that has to end in a usable value instead of an error.
 */
#include "base/uninstall_conventions.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

namespace tavrin {
namespace {

const std::string root = "C:\\Program Files\\Tavrin";

TEST(UninstallConventions, QuietCommandIsTheRegisteredOneWithSilent) {
  EXPECT_EQ(quietUninstallCommand(root),
            "\"C:\\Program Files\\Tavrin\\Tavrin-Setup.exe\" --uninstall --purge --silent");
  // Ties the quiet command to the registered one, so that a change to uninstallCommand has to
  // reach both.
  EXPECT_EQ(quietUninstallCommand(root), uninstallCommand(root) + " --silent");
}

TEST(UninstallConventions, Texts) {
  const std::vector<RegistryValue> texts = uninstallConventionTexts(root, "20261217");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].name, "QuietUninstallString");
  EXPECT_EQ(texts[0].data,
            "\"C:\\Program Files\\Tavrin\\Tavrin-Setup.exe\" --uninstall --purge --silent");
  EXPECT_EQ(texts[1].name, "InstallDate");
  EXPECT_EQ(texts[1].data, "20261217");
}

// EstimatedSize is in kilobytes: a part of one counts as a whole one, and a
// size beyond what a DWORD holds is the largest DWORD.
TEST(UninstallConventions, NumbersAndTheSizeInKilobytes) {
  // One byte past 4398046510080 would round up to 2^32, which a DWORD would hold as 0, hence the
  // cap. The 64-bit maximum shows that rounding must not wrap: adding 1023 to it before dividing
  // would leave 1022 and so 0 KB.
  const std::pair<std::uint64_t, std::uint32_t> sizes[] = {
      {0, 0},
      {1, 1},
      {1023, 1},
      {1024, 1},
      {1025, 2},
      {115'343'360, 112'640},
      {4'398'046'510'080ull, 4'294'967'295u},  // exactly 2^32 - 1 KB
      {4'398'046'510'081ull, 4'294'967'295u},
      {std::numeric_limits<std::uint64_t>::max(), 4'294'967'295u},
  };
  for (const auto& [bytes, kilobytes] : sizes) {
    const std::vector<RegistryNumber> numbers = uninstallConventionNumbers(bytes);
    // Fatal, because the indexing below would read past a shorter list.
    ASSERT_EQ(numbers.size(), 5u);
    EXPECT_EQ(numbers[0].name, "EstimatedSize");
    EXPECT_EQ(numbers[0].data, kilobytes) << bytes;
  }
  const std::vector<RegistryNumber> numbers = uninstallConventionNumbers(0);
  // The function is given only a size, so the version numbers are built in, and the 0 and 3
  // expected here have to follow them.
  const std::pair<std::string_view, std::uint32_t> fixed[] = {
      {"NoModify", 1}, {"NoRepair", 1}, {"VersionMajor", 0}, {"VersionMinor", 3}};
  // Entry 0 is EstimatedSize, so the fixed ones start at 1.
  for (std::size_t i = 0; i < std::size(fixed); ++i) {
    EXPECT_EQ(numbers[i + 1].name, fixed[i].first);
    EXPECT_EQ(numbers[i + 1].data, fixed[i].second) << fixed[i].first;
  }
}

// The day of the first install survives every update; anything that is not
// such a date (an earlier release wrote none) gives way to today's.
TEST(UninstallConventions, InstallDateKeepsTheFirstInstallsDay) {
  const CalendarDate today{2026, 12, 7};
  // Wrong lengths, dashes, month 13, days 0 and 32 and year 0 are each refused. The full-width
  // digits look like a date but take three bytes each in UTF-8.
  const std::pair<std::optional<std::string_view>, std::string> cases[] = {
      {std::nullopt, "20261207"},
      {"20250131", "20250131"},
      {"19991231", "19991231"},
      {"", "20261207"},
      {"2025013", "20261207"},
      {"202501310", "20261207"},
      {"2025-1-3", "20261207"},
      {"20251301", "20261207"},
      {"20250100", "20261207"},
      {"20250132", "20261207"},
      {"00000101", "20261207"},
      {"２０２５０１３１", "20261207"},
  };
  for (const auto& [earlier, expected] : cases) {
    EXPECT_EQ(installDate(earlier, today), expected) << (earlier ? *earlier : "none");
  }
  // A year below 1000 is padded, which keeps the text at eight digits.
  EXPECT_EQ(dateText({987, 1, 2}), "09870102");
}

TEST(UninstallConventions, VersionParts) {
  // A part is the digits its piece begins with, so 5rc1 counts as 5. A piece without any, or one
  // too large for 32 bits, counts as 0 and leaves the other part alone: 4294967296.1 gives 0 and
  // 1.
  const std::pair<std::string_view, std::pair<std::uint32_t, std::uint32_t>> cases[] = {
      {"0.3.18", {0, 3}},   {"12.40", {12, 40}}, {"7", {7, 0}},      {"", {0, 0}},
      {"1.x.2", {1, 0}},    {"x.2", {0, 2}},     {"2.5rc1", {2, 5}}, {"-1.2", {0, 2}},
      {"4294967296.1", {0, 1}},
  };
  for (const auto& [version, parts] : cases) {
    const VersionParts got = versionParts(version);
    EXPECT_EQ(std::make_pair(got.major, got.minor), parts) << version;
  }
}

}  // namespace
}  // namespace tavrin
