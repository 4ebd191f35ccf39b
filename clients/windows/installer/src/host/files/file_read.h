// Reading files, and telling whether two paths name one file.
#pragma once

#include <windows.h>

#include <string_view>

#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

// Opens `path` for reading, shared for reading only. Errors read
// "open <path>: <message>".
Result<UniqueFile> openForReading(std::string_view path);

// Whether `a` and `b` name the same file (same volume, same file index),
// however differently their texts spell it. False when either cannot be
// opened: then nothing shows that they are one file.
bool sameFile(std::string_view a, std::string_view b);

// The same for two open handles; false when either cannot be asked.
bool sameFile(HANDLE a, HANDLE b);

// The same for an open handle and a path.
bool sameFile(HANDLE a, std::string_view b);

}  // namespace tavrin
