// Reading the file system's entries as they are: a link is never followed,
// it is reported as the entry it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_entry.h"
#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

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

// Where the reparse point open as `link` leads, as it says itself: the
// name it shows for a symbolic link or a mount point, else its tag
// ("tag 0x9000001a"). The error is the system's, bare.
Result<std::string> linkTarget(HANDLE link);

// How many names the file open as `file` has.
Result<std::uint32_t> namesOf(HANDLE file);

}  // namespace tavrin
