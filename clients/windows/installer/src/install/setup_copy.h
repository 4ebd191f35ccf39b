// The installed setup copy: it depends on no tool, so it is written and
// flushed beside its target on a thread of its own while the tools run,
// and put in place at its step, when the install folder's hold has ended.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "host/files/replace_file.h"
#include "host/files/self_image.h"
#include "host/win/background.h"

namespace tavrin {

struct SetupCopy {
  // None when there is nothing to copy.
  std::optional<Background<Result<Replacement>>> writing;

  // Waits for the writing, and deletes what was written and not put in place.
  ~SetupCopy();
};

// Starts writing the copy of `self` for `root`; without a thread of its
// own, it is written here and now. (An install started from the installed
// copy itself has nothing to copy: an empty SetupCopy stands for that.)
std::unique_ptr<SetupCopy> startSetupCopy(const SelfImage& self, std::string_view root);

// Waits for the copy and puts it in place. Its error, of writing or of
// renaming, is returned as is.
Status finishSetupCopy(SetupCopy& copy);

}  // namespace tavrin
