// The product's entry in Windows' list of installed programs.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

// Creates the uninstall key, or opens it, for setting values.
Result<UniqueKey> openUninstallKey();

// Writes the six values that name the installation in `root`, then those
// that Settings and fleet tools read (see base/uninstall_conventions.h). A
// failed write of one of the six or of the quiet uninstall command ends it;
// the others only Settings displays, so a failure to write one is added to
// `notes` and the rest go on. Other values the key holds stay as they are.
Status writeUninstallEntry(HKEY key, std::string_view root, std::vector<std::string>& notes);

// The DisplayVersion of an installation this machine already has; none
// without an uninstall entry.
std::optional<std::string> installedVersion();

}  // namespace tavrin
