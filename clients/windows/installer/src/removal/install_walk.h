// The two passes over the install directory, declared apart from
// removeInstallDirectory so that tests can change the tree in the middle of
// one (`listed`, see WalkVisitor).
#pragma once

#include <string_view>

#include "base/result.h"
#include "host/files/tree_walk.h"

namespace tavrin {

// The first pass: every file and link is removed except the running
// program's own `self`, which is scheduled for deletion at the next restart
// under the path Windows reports for it; directories are left for later. An
// entry that has vanished meanwhile counts as removed. The first other
// error ends the pass with it, leaving what comes later in walk order.
Status removeFiles(std::string_view root, std::string_view self, const WalkHook& listed = {});

// The second pass: everything still there is removed, each directory after
// its contents, `root` last, except `self` and the directories that hold it.
// Success means that nothing else is left; otherwise the first error, with
// the path of the entry that stayed.
Status removeRest(std::string_view root, std::string_view self, const WalkHook& listed = {});

}  // namespace tavrin
