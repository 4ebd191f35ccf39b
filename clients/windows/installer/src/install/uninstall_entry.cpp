/*
 * Fills the product's uninstall key, treating its values with two degrees of strictness. A failure
 * on a value from uninstallValues or on the quiet uninstall command goes back to the caller; any
 * other text or number that fails just leaves a line in `notes`. The size adds the payload index's
 * file sizes to that of the setup copy on disk, so the copy has to be in place first.
 */
#include "install/uninstall_entry.h"

#include <cstdint>
#include <utility>

#include "base/install_commands.h"
#include "base/layout.h"
#include "base/paths.h"
#include "base/uninstall_conventions.h"
#include "host/win/registry.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "install/payload_tree.h"

namespace tavrin {
namespace {

constexpr std::string_view quietUninstallValue = "QuietUninstallString";
constexpr std::string_view estimatedSizeValue = "EstimatedSize";

CalendarDate today() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay};
}

// What install wrote into `root`: every file of the tree it carries, and the
// setup copy.
Result<std::uint64_t> installedBytes(std::string_view root) {
  const Result<PayloadTree> tree = loadPayloadTree(nullptr);
  if (!tree) return tree.error();
  std::uint64_t bytes = 0;
  for (const PayloadNode& node : tree->nodes) {
    if (!node.directory) bytes += node.size;
  }
  const std::string copy = joinPath({root, layout::setupCopy});
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide(copy).c_str(), GetFileExInfoStandard, &data)) {
    return fileError("open", copy, lastError());
  }
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  return bytes + ((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

}  // namespace

Result<UniqueKey> openUninstallKey() { return createMachineKey(layout::uninstallKey); }

Status writeUninstallEntry(HKEY key, std::string_view root, std::vector<std::string>& notes) {
  for (const RegistryValue& value : uninstallValues(root)) {
    if (Status s = setText(key, value.name, value.data); !s) return s;
  }
  const auto leftOut = [&notes](std::string_view name, const Error& error) {
    notes.push_back("not written: " + std::string(name) + ": " + error.text);
  };
  // The date already in the key is read before the loop below writes the texts built with this
  // one.
  const std::string date =
      installDate(readMachineText(layout::uninstallKey, "InstallDate"), today());
  for (const RegistryValue& value : uninstallConventionTexts(root, date)) {
    Status s = setText(key, value.name, value.data);
    if (s) continue;
    // Deployment tools run the quiet command; the rest only Settings shows.
    if (value.name == quietUninstallValue) return s;
    leftOut(value.name, s.error());
  }
  const Result<std::uint64_t> bytes = installedBytes(root);
  if (!bytes) leftOut(estimatedSizeValue, bytes.error());
  for (const RegistryNumber& value : uninstallConventionNumbers(bytes ? *bytes : 0)) {
    // With the size unknown, the 0 passed above only lets the other numbers be built; it must not
    // be recorded as a size.
    if (!bytes && value.name == estimatedSizeValue) continue;
    if (Status s = setNumber(key, value.name, value.data); !s) leftOut(value.name, s.error());
  }
  return success();
}

std::optional<std::string> installedVersion() {
  return readMachineText(layout::uninstallKey, "DisplayVersion");
}

}  // namespace tavrin
