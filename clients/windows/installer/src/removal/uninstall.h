// The removal direction: takes away what install made.
#pragma once

#include "base/progress.h"
#include "base/result.h"

namespace tavrin {

// `purge`: also remove the data directory with the local identities.
// `progress` hears how far the uninstall has come.
Status uninstall(bool purge, const Progress& progress = {});

}  // namespace tavrin
