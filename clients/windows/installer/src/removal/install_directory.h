// Removing the install directory under its guards.
#pragma once

#include "base/result.h"

namespace tavrin {

// Removes %ProgramFiles%\Tavrin; the running program's own file is
// scheduled for deletion at the next restart instead.
Status removeInstallDirectory();

}  // namespace tavrin
