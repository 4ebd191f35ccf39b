// What the uninstall does with the entry at the install directory's own
// path. Wine cannot make links, so the link rows are shown here, from the
// attributes and reparse tag Windows reports through the entry's handle.
#include "base/install_root.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(InstallRoot, ALinkIsRefusedOrRemovedItselfNeverEntered) {
  constexpr std::uint32_t file = 0x20, dir = attributeDirectory, reparse = attributeReparsePoint;
  constexpr auto refuse = InstallRootAction::refuse, enter = InstallRootAction::enter,
                 itself = InstallRootAction::removeItself;
  struct Case {
    const char* name;
    FileEntry root;
    InstallRootAction action;
  };
  const Case cases[] = {
      {"plain directory", {dir, 0}, enter},
      {"read-only directory", {dir | attributeReadonly, 0}, enter},
      // Refused: removing the link itself would leave its target, but an
      // uninstall through a link is not what anyone asked for.
      {"directory symbolic link", {dir | reparse, reparseTagSymlink}, refuse},
      {"file symbolic link", {file | reparse, reparseTagSymlink}, refuse},
      // The junction itself goes; the folder it leads to keeps everything.
      {"junction", {dir | reparse, reparseTagMountPoint}, itself},
      {"other name surrogate", {dir | reparse, 0xA0000099}, itself},
      {"plain file named Tavrin", {file, 0}, itself},
  };
  for (const Case& c : cases) EXPECT_EQ(installRootAction(c.root), c.action) << c.name;
}

}  // namespace
}  // namespace tavrin
