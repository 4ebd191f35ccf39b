// Paths made absolute against the current directory.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tavrin {

// GetFullPathNameW, then cleaned (see cleanPath); an empty text is the
// current directory. The error is the system's, bare.
Result<std::string> absolutePath(std::string_view path);

}  // namespace tavrin
