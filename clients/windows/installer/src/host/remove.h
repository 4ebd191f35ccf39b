// Removing file-system entries without ever following a link.
#pragma once

#include <string_view>

#include "base/result.h"

namespace tavrin {

// Removes one file, empty directory or link; a read-only file as well.
// Errors read "remove <path>: <message>".
Status removeEntry(std::string_view path);

// Removes `path` and everything below it, each directory after its
// contents; links are removed, never entered. A missing path (or parent) is
// success; the first error is returned after removing all that can be.
Status removeTree(std::string_view path);

}  // namespace tavrin
