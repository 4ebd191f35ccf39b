// The owner SID: the Windows user to whom the installed product belongs.
#pragma once

#include <string>

#include "base/result.h"

namespace tavrin {

// The owner SID text for an install. An empty `typed` text stands for the
// user of this process's own token. The text must be a SID that Windows
// accepts; it is returned exactly as typed or derived, never normalised.
Result<std::string> settleOwner(std::string typed);

}  // namespace tavrin
