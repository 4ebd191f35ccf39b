// The renames and deletions that Windows carries out at the next restart,
// as MoveFileExW(MOVEFILE_DELAY_UNTIL_REBOOT) records them in the value
// PendingFileRenameOperations of the session manager's key: pairs of source
// and target, the source as "\??\<path>", an empty target meaning delete.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrin::test {

using PendingRename = std::pair<std::wstring, std::wstring>;

// Nothing when the value does not exist.
std::optional<std::vector<PendingRename>> pendingRenames();

// Whether `file` is scheduled for deletion (its path compared ignoring case).
bool scheduledForDeletion(const std::filesystem::path& file);

// Puts the value back as it was when the owner was made, so that what a
// test scheduled is not left for the tests after it.
class ScopedPendingRenames {
 public:
  ScopedPendingRenames();
  ~ScopedPendingRenames();
  ScopedPendingRenames(const ScopedPendingRenames&) = delete;
  ScopedPendingRenames& operator=(const ScopedPendingRenames&) = delete;

 private:
  std::optional<std::vector<PendingRename>> saved_;
};

}  // namespace tavrin::test
