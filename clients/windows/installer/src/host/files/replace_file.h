// Writing a file so that whoever reads its name finds either the old file
// or the whole new one, never a torn one, also after an interruption.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace tavrin {

// Writes the bytes of the open file `source` (read access; `sourcePath`
// names it in errors) to a temporary file beside `target`, created new
// (whatever had its name is removed as itself first, see
// removeNameInFolder; a folder or a name someone holds open there ends
// it), flushes it and
// renames it over `target` through its own handle. A rename opens the
// folder for adding entries: it must not be held against writers. On
// failure the temporary file is deleted and `target` stays as it was. Errors read "read <sourcePath>: <message>",
// "open|write <temporary file>: <message>", or "open <target>: <message>"
// when the target cannot be replaced.
Status replaceFileFrom(HANDLE source, std::string_view sourcePath, std::string_view target);

// The temporary file's path for `target`.
std::string replacementPath(std::string_view target);

}  // namespace tavrin
