// Writing a file so that whoever reads its name finds either the old file
// or the whole new one, never a torn one, also after an interruption.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

// A new content for `target`, written whole and flushed to a temporary
// file beside it, not yet in `target`'s place: held with no sharing, so
// that nobody can change it in between, and renamed later within the
// folder held since it was made.
struct Replacement {
  UniqueHandle file;
  UniqueFile folder;
  std::string temporary, target;
};

// Writes the bytes of the open file `source` (read access; `sourcePath`
// names it in errors) to a temporary file beside `target`, created new
// (whatever had its name is removed as itself first, see
// removeNameInFolder; a folder or a name someone holds open there ends
// it), and flushes it. Errors read "read <sourcePath>: <message>" or
// "open|write <temporary file>: <message>"; the temporary file is deleted
// then.
Result<Replacement> writeReplacement(HANDLE source, std::string_view sourcePath, std::string_view target);

// Renames the replacement over its target through its own handle. A rename
// opens the folder for adding entries: it must not be held against
// writers. On failure the temporary file is deleted and the target stays as
// it was; the error reads "open <target>: <message>".
Status putInPlace(Replacement& replacement);

// Deletes a replacement that will not be put in place.
void discard(Replacement& replacement);

// Both in a row: whoever reads `target`'s name finds either the old file or
// the whole new one.
Status replaceFileFrom(HANDLE source, std::string_view sourcePath, std::string_view target);

// The temporary file's path for `target`.
std::string replacementPath(std::string_view target);

}  // namespace tavrin
