/*
 * Classifies the entry at the root, testing for a symbolic link before the kind so that no link is
 * ever entered.
 */
#include "base/install_root.h"

namespace tavrin {

InstallRootAction installRootAction(const FileEntry& root) {
  if (isSymbolicLink(root)) return InstallRootAction::refuse;
  if (kindOf(root) == EntryKind::directory) return InstallRootAction::enter;
  return InstallRootAction::removeItself;
}

}  // namespace tavrin
