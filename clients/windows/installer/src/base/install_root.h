// What the removal of the install directory does with the entry it finds
// at the directory's own path, read without following a link. A pure
// decision, so that the links Wine cannot make are tested too.
#pragma once

#include "base/file_entry.h"

namespace tavrin {

enum class InstallRootAction {
  // A symbolic link: "refusing to uninstall through a directory link";
  // neither the link nor anything it leads to is touched.
  refuse,
  // A plain directory: its contents go, then the directory.
  enter,
  // Anything else (a junction, a file): removed as the entry it is, never
  // entered.
  removeItself,
};

InstallRootAction installRootAction(const FileEntry& root);

}  // namespace tavrin
