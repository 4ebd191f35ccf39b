// Reading the file system's entries as they are: a link is never followed,
// it is reported as the entry it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_entry.h"
#include "base/result.h"
#include "host/handles.h"

namespace tavrin {

// The attributes and reparse tag of `path` itself. Errors read
// "open <path>: <message>".
Result<FileEntry> readEntry(std::string_view path);

struct DirectoryEntry {
  std::string name;
  FileEntry entry;
};

struct Listing {
  // Sorted by name in byte order of the UTF-8 names; "." and ".." left out.
  std::vector<DirectoryEntry> entries;
  // Set when the listing failed; `entries` then holds what was read before.
  std::optional<Error> error;
};

Listing listDirectory(std::string_view path);

// Opens the directory `path` itself and keeps it from being renamed or
// deleted for as long as the handle lives, so that nobody can put a link in
// its place meanwhile. Refuses any other entry there: a file, and a
// symbolic link or junction (which could lead anywhere).
Result<UniqueFile> holdDirectory(std::string_view path);

}  // namespace tavrin
