// Guards that keep setup from working on an installation in use.
#pragma once

#include <string_view>

#include "base/result.h"

namespace tavrin {

// Refuses while the desktop client of the installation in `root` runs.
Status ensureUIClosed(std::string_view root);

// Waits (at most 30 s in all) until the executables that install overwrites
// can be opened for reading and writing.
Status waitPayloadWritable(std::string_view root);

}  // namespace tavrin
