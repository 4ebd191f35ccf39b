// Removing the install directory under its guards.
#pragma once

#include "base/result.h"
#include "host/files/tree_walk.h"

namespace tavrin {

// Removes %ProgramFiles%\Tavrin; the running program's own file is
// scheduled for deletion at the next restart instead. `secondPassListed`
// is handed to the second pass (see removeRest), so that tests can change
// the tree in the middle of it.
Status removeInstallDirectory(const WalkHook& secondPassListed = {});

}  // namespace tavrin
