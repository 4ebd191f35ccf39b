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
  return bytes + ((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
}

}  // namespace

Result<UniqueKey> openUninstallKey() { return createMachineKey(layout::uninstallKey); }

Status writeUninstallEntry(HKEY key, std::string_view root) {
  for (const RegistryValue& value : uninstallValues(root)) {
    if (Status s = setText(key, value.name, value.data); !s) return s;
  }
  const std::string date =
      installDate(readMachineText(layout::uninstallKey, "InstallDate"), today());
  for (const RegistryValue& value : uninstallConventionTexts(root, date)) {
    if (Status s = setText(key, value.name, value.data); !s) return s;
  }
  const Result<std::uint64_t> bytes = installedBytes(root);
  if (!bytes) return bytes.error();
  for (const RegistryNumber& value : uninstallConventionNumbers(*bytes)) {
    if (Status s = setNumber(key, value.name, value.data); !s) return s;
  }
  return success();
}

std::optional<std::string> installedVersion() {
  return readMachineText(layout::uninstallKey, "DisplayVersion");
}

}  // namespace tavrin
