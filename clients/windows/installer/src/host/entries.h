// Reading the file system's entries as they are: a link is never followed,
// it is reported as the entry it is.
#pragma once

#include <string_view>

#include "base/file_entry.h"
#include "base/result.h"
#include "host/handles.h"

namespace tavrin {

// Opens the directory `path` itself and keeps it from being renamed or
// deleted for as long as the handle lives, so that nobody can put a link in
// its place meanwhile. Refuses any other entry there: a file, and a
// symbolic link or junction (which could lead anywhere).
Result<UniqueFile> holdDirectory(std::string_view path);

}  // namespace tavrin
