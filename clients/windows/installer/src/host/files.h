// File-system operations that install needs beyond extraction.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tavrin {

// Creates `path` with every missing ancestor; an existing directory is
// accepted. Errors read "mkdir <path>: <message>".
Status createDirectories(std::string_view path);

// Creates or truncates `path` and writes `bytes` in one piece. Errors read
// "open|write|close <path>: <message>".
Status writeWholeFile(std::string_view path, std::string_view bytes);

// The full path of the running program's own executable file.
Result<std::string> selfPath();

}  // namespace tavrin
