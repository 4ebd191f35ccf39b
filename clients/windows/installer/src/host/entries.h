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

// Opens the directory `path` itself (with `access` besides listing) and,
// for as long as the handle lives, lets nobody else open it for writing or
// deleting: so nobody can rename or delete it, or turn it into a link,
// meanwhile. Opening for access rules and owner (icacls) is not held off,
// and files can still be created inside. Refuses any other entry there: a
// file ("mkdir <path>: not a directory"), and a symbolic link or junction,
// which could lead anywhere ("open <path>: a link, not a directory").
// Fails with a sharing violation while anyone else has it open for writing
// or deleting.
Result<UniqueFile> holdDirectory(std::string_view path, DWORD access = 0);

// Whether the directory held by `hold` is still a plain directory and no
// link; errors as holdDirectory's.
Status checkHeldDirectory(HANDLE hold, std::string_view path);

}  // namespace tavrin
