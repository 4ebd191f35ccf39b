// Removing file-system entries without ever following a link: every entry
// is opened without following one and deleted through a second open
// relative to that handle, so no path is parsed again between the check and
// the deletion. Only the entry being deleted is asked for DELETE: a folder
// that is merely listed may be some process's current folder, whose handle
// does not share deletion.
#pragma once

#include <string_view>

#include <windows.h>

#include "base/result.h"
#include "host/files/tree_walk.h"

namespace tavrin {

// What a removal walks a tree with: no access beyond reading attributes.
inline constexpr WalkAccess listingAccess{0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};

// What the entry being deleted is opened with.
inline constexpr WalkAccess removalAccess{DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};

// "remove <path>: <message>", the form of every removal's error.
Error removeError(std::string_view path, const Error& cause);

// Deletes the entry behind `entry`, opened with DELETE: a file (read-only
// as well, unless it has other names: its attribute belongs to every one of
// them), an empty directory, or a link itself. With POSIX semantics where
// Windows has them, the name is gone when this returns. The error is the
// system's, bare.
Status deleteOpenedEntry(HANDLE entry);

// The same for an entry the walk opened without DELETE: that right is asked
// for this entry alone, through a second open of the same object.
Status deleteEntry(HANDLE entry);

// Removes whatever file or link bears `name` in the open directory
// `folder`, as the entry itself: a link is never followed, and a file with
// other names loses only this one (its data and the other names stay). A
// name that nobody holds is success. Refused, and left as it is: a
// directory there ("a folder, not a file"), and a name anyone has open
// (the sharing violation). The error is bare.
Status removeNameInFolder(HANDLE folder, std::wstring_view name);

// Removes one file, empty directory or link; a read-only file as well.
// Errors read "remove <path>: <message>".
Status removeEntry(std::string_view path);

// Removes `path` and everything below it, each directory after its
// contents; links are removed, never entered. A missing path (or parent) is
// success, and so is an entry that vanishes meanwhile; otherwise success
// means that the tree is gone. An entry that cannot be removed does not
// stop the others; the first error is returned ("remove <path>: <message>").
// `listed` is handed to the walk (see WalkVisitor).
Status removeTree(std::string_view path, const WalkHook& listed = {});

}  // namespace tavrin
