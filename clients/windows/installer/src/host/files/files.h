// File-system operations that install needs beyond extraction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

// Creates `path` with every missing ancestor; an existing directory is
// accepted. Errors read "mkdir <path>: <message>".
Status createDirectories(std::string_view path);

// The buffer a copy reads through: larger ones measured slower under Wine,
// smaller ones no faster.
constexpr std::size_t copyBufferBytes = std::size_t{1} << 20;

// A stretch of an open file's bytes.
struct FileRange {
  std::uint64_t offset = 0, size = 0;
};

// Creates or truncates `path` and writes into it the bytes of `range` of the
// open file `source` (read access; `from` names it in errors), read through
// `buffer` piece by piece: the system copies them out of its cache, which
// costs less per byte than writing from a mapped view of the file (the
// kernel faulting the view in page by page inside the write). `wrote` hears
// of each piece written. Errors read "open|write|close <path>: <message>"
// or "read <from>: <message>".
Status copyToFile(HANDLE source, std::string_view from, FileRange range, std::string_view path,
                  std::span<char> buffer, const std::function<void(std::size_t)>& wrote = {});

// Writes every byte of the open file `source`, named `from`, from its start
// to the open file `target`, named `path`, through one buffer.
// Errors read "write <path>: <message>" or "read <from>: <message>".
Status copyContents(HANDLE source, std::string_view from, HANDLE target, std::string_view path);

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
