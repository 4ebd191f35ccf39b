/*
 * Builds two folders whose f1 and f2 share names but not contents, swaps one for the other in the
 * middle of a walk, and checks afterwards that the second kept its files.
 */
#include "support/folder_swap.h"

#include <windows.h>

#include <string>
#include <vector>

#include "support/tree_files.h"

namespace tavrin::test {

FolderSwap::FolderSwap(const std::filesystem::path& root, const std::filesystem::path& folder)
    : folder_(folder),
      aside_(root.parent_path() / L"moved aside"),
      other_(root.parent_path() / L"elsewhere") {
  for (const wchar_t* file : {L"f1", L"f2"}) make(folder_, file, "tree");
  for (const wchar_t* file : {L"f1", L"f2", L"keep"}) make(other_, file, "elsewhere");
}

// The hook captures this, so the FolderSwap must outlive it.
WalkHook FolderSwap::whenListed() const {
  return [this](const WalkEntry& directory) {
    if (directory.path() != utf8(folder_)) return;
    ::MoveFileW(folder_.c_str(), aside_.c_str());
    ::MoveFileW(other_.c_str(), folder_.c_str());
  };
}

bool FolderSwap::othersUntouched() const {
  // After the swap the other tree stands at folder_, so it is looked for there.
  if (entriesBelow(folder_) != std::vector<std::wstring>{L"f1", L"f2", L"keep"}) return false;
  for (const wchar_t* file : {L"f1", L"f2", L"keep"}) {
    if (contents(folder_ / file) != "elsewhere") return false;
  }
  return true;
}

}  // namespace tavrin::test
