// The two passes over the install directory, declared apart from
// removeInstallDirectory so that tests can change the tree in the middle of
// one (`listed`, see WalkVisitor).
#pragma once

#include <string_view>
#include <vector>

#include <windows.h>

#include "base/result.h"
#include "host/files/tree_walk.h"
#include "host/win/handles.h"

namespace tavrin {

// The running program's own file (pinned, with DELETE) and the folders
// above it, known by identity (volume and file index). Null: none.
struct RunningCopy {
  explicit RunningCopy(HANDLE pinned);
  HANDLE file;
  std::vector<UniqueFile> above;
  bool is(HANDLE entry) const;
  bool holds(HANDLE entry) const;
};

// The first pass: every file and link is removed except the running
// program's own `self`, which is renamed to a name of its own in its folder
// ("<name>.removed-<16 hex>") and scheduled for deletion at the next
// restart under that name; directories are left for later. An
// entry that has vanished meanwhile counts as removed. The first other
// error ends the pass with it, leaving what comes later in walk order.
Status removeFiles(std::string_view root, const RunningCopy& self, const WalkHook& listed = {});

// The second pass: everything still there is removed, each directory after
// its contents, `root` last, except `self` and the directories that hold it.
// Success means that nothing else is left; otherwise the first error, with
// the path of the entry that stayed.
Status removeRest(std::string_view root, const RunningCopy& self, const WalkHook& listed = {});

}  // namespace tavrin
