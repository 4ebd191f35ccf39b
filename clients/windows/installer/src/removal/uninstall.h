// The removal direction: takes away what install made.
#pragma once

#include "base/result.h"

namespace tavrin {

// `purge`: also remove the data directory with the local identities.
Status uninstall(bool purge);

}  // namespace tavrin
