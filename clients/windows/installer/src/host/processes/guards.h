// Guards that keep setup from working on an installation in use.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "base/result.h"

namespace tavrin {

// Refuses while the desktop client of the installation in `root` runs.
Status ensureUIClosed(std::string_view root);

// Told the name of an executable that is still in use, once, when the wait
// for it begins.
using BusyFile = std::function<void(std::string_view name)>;

// Waits (at most 30 s in all) until the executables that install overwrites
// can be opened for reading and writing, and, `withSetupCopy`, until nobody
// holds the installed setup copy in a way that stops a rename over it (not
// for an install run from that copy: its own image is never replaced).
Status waitPayloadWritable(std::string_view root, bool withSetupCopy = false,
                           const BusyFile& busy = {});

// As above, with the deadline given: a busy file is retried every 100 ms
// until then, and gets one last attempt after it.
Status waitPayloadWritable(std::string_view root, std::chrono::steady_clock::time_point deadline,
                           bool withSetupCopy = false, const BusyFile& busy = {});

}  // namespace tavrin
