// The product's entry in Explorer's Network folder.
#pragma once

#include <windows.h>

#include <string_view>

#include "base/result.h"

namespace tavrin {

// Removes the entry when its class key carries the product's marker.
Status removeExplorerNetworkEntry();

// Deletes `path` under `root` with all its sub-keys, deepest first; a key
// that does not exist counts as deleted.
Status deleteExplorerRegistryTree(HKEY root, std::string_view path);

}  // namespace tavrin
