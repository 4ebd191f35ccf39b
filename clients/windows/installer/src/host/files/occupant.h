// A file that keeps a directory from being empty for as long as its handle
// lives. Windows sets a mount point or a directory symbolic link only on an
// empty directory, and anyone who opened the directory before its rules
// were narrowed keeps that handle's rights (FILE_WRITE_ATTRIBUTES is enough
// for the link, and no hold keeps such an open out): so a directory that
// holds a file nobody else may delete cannot become a link meanwhile.
#pragma once

#include <string_view>

#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

// The occupant's name in the directory.
inline constexpr std::string_view occupantName = "Tavrin-Setup.inuse";

// Creates the occupant in the directory `directory` (a handle; `path` is its
// path, for errors), relative to that handle, as a new file that inherits
// the directory's rules and is deleted when the returned handle closes,
// also when this process ends. An entry of that name that an earlier run
// left (it cannot delete it when the machine stops under it) is removed
// as a name first, as removeNameInFolder does: never followed, its data and
// other names untouched; a folder there, or a name someone holds open, is
// refused. Errors read "write <path>\Tavrin-Setup.inuse: <message>".
Result<UniqueHandle> occupy(HANDLE directory, std::string_view path);

}  // namespace tavrin
