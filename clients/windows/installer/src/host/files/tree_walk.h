// The one walk over a folder tree, for every operation that acts on one
// (removing a tree, taking over what others put there). Each entry is opened
// relative to its parent's handle by its exact name, without following a
// link, and handed over with that handle; what the entry is comes from the
// handle. No path is parsed again, so a folder swapped for a link after it
// was listed redirects nothing, and every name the file system holds is
// reached (a trailing dot or blank, any length of path). The walk keeps one
// open handle per level on a stack of its own, so no depth of nesting can
// exhaust the thread's stack.
#pragma once

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_entry.h"
#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

class TreeWalk;

struct WalkEntry {
  // The entry itself, opened with the walk's access; valid during the call.
  HANDLE handle;
  // Attributes and reparse tag, read through `handle`.
  FileEntry entry;
  // 0 for the root, 1 for what it holds, and so on.
  int depth;
  // The entry's own name (the root: the path it was given).
  std::string_view name;
  // The walk the entry belongs to; valid during the call.
  const TreeWalk* walk;

  // The root's path and the names below it, for texts only. Each level of
  // the walk keeps just its own name, so that a deep tree costs memory in
  // proportion to its depth; the text is put together here, on each call.
  std::string path() const;
  // For each open level from the root down to the entry's parent, the bytes
  // of text the walk keeps for it: its own name and the names its listing
  // holds. What the walk costs, for tests to measure.
  std::vector<std::size_t> heldNameBytes() const;
};

enum class Descent { enter, skip };

using WalkHook = std::function<void(const WalkEntry& directory)>;

struct WalkVisitor {
  // Called for each entry before anything below it. `enter` lists a
  // directory (kindOf: a link is never entered, whatever the answer) and
  // walks what it holds, each entry in byte order of the UTF-8 names. A
  // directory is listed through a handle opened after this call, so rights
  // this call gives are in force for the listing. An error ends the walk.
  std::function<Result<Descent>(const WalkEntry&)> before;
  // Called for each entry after everything below it; the handle is closed
  // right after. An error ends the walk.
  std::function<Status(const WalkEntry&)> after;
  // An entry that could not be opened or read, or a directory that could
  // not be listed (`path` is then the directory's; what was listed before
  // the failure is walked all the same). The error is the system's, bare.
  // Success goes on without that entry; an error ends the walk.
  std::function<Status(std::string_view path, const Error& error)> failed;
  // Optional: called after a directory has been listed and before anything
  // in it is opened, the moment at which a swap would do most harm, so that
  // tests can make one there.
  WalkHook listed;
};

struct WalkAccess {
  // Asked for every entry; the walk adds FILE_READ_ATTRIBUTES and SYNCHRONIZE.
  // Entries are opened with backup intent, so the privileges the caller has
  // enabled (SeRestorePrivilege, SeTakeOwnershipPrivilege, ...) count.
  ACCESS_MASK access = 0;
  // Must include FILE_SHARE_READ, so that a directory can be listed.
  ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
};

// Opens `root` by its path without following a link and walks it: the root
// is handed to the visitor like any entry (depth 0); a root that cannot be
// opened goes to `failed`, whose result ends the walk. The result is the
// first error a callback returned, else success.
Status walkTree(std::string_view root, const WalkAccess& how, const WalkVisitor& visit);

// `name` (empty: `folder` itself) opened or created relative to the open
// directory `folder`, with NtCreateFile's `disposition`, `options` and
// `attributes`; SYNCHRONIZE and synchronous I/O are added. Nothing is
// parsed as a path: the name is the entry's exact name in that folder.
// Errors are the system's, bare.
Result<UniqueHandle> openInFolder(HANDLE folder, std::wstring_view name, ACCESS_MASK access,
                                  ULONG share, ULONG disposition, ULONG options = 0,
                                  ULONG attributes = 0);

// The same walk from the directory open as `root` (a handle of any access
// that shares reading; `path` names it in texts): the walk opens it again
// as that same object, never by its path.
Status walkTreeFrom(HANDLE root, std::string_view path, const WalkAccess& how,
                    const WalkVisitor& visit);

// The folder at `path`, opened (traverse only, sharing everything) to
// create, open or rename entries relative to its handle. The error is the
// system's, bare.
Result<UniqueFile> openFolder(std::string_view path);

// A second handle to the entry behind `entry`, with other access: the same
// object, never whatever now bears its name (that is an error). Errors are
// the system's, bare.
Result<UniqueHandle> reopenEntry(HANDLE entry, ACCESS_MASK access, ULONG share);

}  // namespace tavrin
