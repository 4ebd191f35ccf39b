// The window that a person sees from the moment the setup program starts:
// the product's name, what is being done and a progress bar that follows
// the work, which runs on a thread of its own so that the window keeps
// painting and moving. It offers no cancel: nothing is undone, so nothing is
// offered half-way. On success it turns into the completion page; on
// failure it closes, and the caller shows the failure box.
#pragma once

#include <functional>

#include "base/progress.h"
#include "base/result.h"
#include "entry/dialogs.h"

namespace tavrin {

struct WatchedRun {
  Status outcome;
  // The window turned into the completion page and the person closed it.
  bool completionShown = false;
};

// Runs `work` while the window shows its progress; `remove` chooses the
// uninstall's texts, and `completion`, read once the work has succeeded,
// the completion page's. Where no window can be shown, `work` still runs to
// its end and completionShown stays false.
WatchedRun runWatched(bool remove, const std::function<Status(const Progress&)>& work,
                      const Completion& completion);

}  // namespace tavrin
