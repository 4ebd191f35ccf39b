// File-system operations that install needs beyond extraction.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

// Creates `path` with every missing ancestor; an existing directory is
// accepted. Errors read "mkdir <path>: <message>".
Status createDirectories(std::string_view path);

// Creates or truncates `path` and writes `bytes` in one piece. Errors read
// "open|write|close <path>: <message>". With `wrote`, the bytes go out in
// pieces of a few megabytes, and `wrote` hears of each piece written.
Status writeWholeFile(std::string_view path, std::string_view bytes,
                      const std::function<void(std::size_t)>& wrote = {});

// Writes every byte of the open file `source`, named `from`, from its start
// to the open file `target`, named `path`: read and written through one
// buffer of 1 MB, which costs less per byte than one write from a mapped
// view of the file (the kernel faulting the view in page by page). Errors
// read "write <path>: <message>" or "read <from>: <message>".
Status copyContents(HANDLE source, std::string_view from, HANDLE target, std::string_view path);

// Creates or truncates `path` and copies the open file `source` into it as
// copyContents does. Errors read "open|write|close <path>: <message>" or
// "read <from>: <message>".
Status copyWholeFile(HANDLE source, std::string_view from, std::string_view path);

// Writes one piece of what it is given, or all of it; answers how many bytes
// went out.
using WritePiece = std::function<Result<std::size_t>(std::string_view)>;

// Hands `bytes` to `write` in pieces of at most `limit` bytes until every
// byte is out. A piece that writes nothing ends with an error: trying again
// would change nothing, and trying for ever would hang the install.
Status writeAll(std::string_view bytes, std::size_t limit, const WritePiece& write);

// The full path of the running program's own executable file.
Result<std::string> selfPath();

}  // namespace tavrin
