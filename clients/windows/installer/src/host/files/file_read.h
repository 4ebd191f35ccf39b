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

// A whole file's bytes as a read-only view of its mapping: reading them costs
// no heap, and the pages stay the file's own (the system can drop and read
// them again) rather than the process's private memory. The file stays open
// for reading, shared for reading only, while the view lives.
struct MappedFile {
  UniqueFile file;
  UniqueHandle mapping;
  UniqueView view;
  std::size_t size = 0;

  std::string_view bytes() const { return {static_cast<const char*>(view.get()), size}; }
};

// Maps all of `path`. Errors read "open|read <path>: <message>".
Result<MappedFile> mapWholeFile(std::string_view path);

// Whether `a` and `b` name the same file (same volume, same file index),
// however differently their texts spell it. False when either cannot be
// opened: then nothing shows that they are one file.
bool sameFile(std::string_view a, std::string_view b);

// The same for two open handles; false when either cannot be asked.
bool sameFile(HANDLE a, HANDLE b);

}  // namespace tavrin
