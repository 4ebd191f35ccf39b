// The product's entry in Windows' list of installed programs.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

// Creates the uninstall key, or opens it, for setting values.
Result<UniqueKey> openUninstallKey();

// Writes the six values that name the installation in `root`, then those
// that Settings and fleet tools read (see base/uninstall_conventions.h). The
// first failed write ends it; other values the key holds stay as they are.
Status writeUninstallEntry(HKEY key, std::string_view root);

// The DisplayVersion of an installation this machine already has; none
// without an uninstall entry.
std::optional<std::string> installedVersion();

}  // namespace tavrin
