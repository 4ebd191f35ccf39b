// The decisions that keep removal from following links. Wine cannot make
// symbolic links or junctions, so these cases are covered here, from the
// attributes and reparse tag that Windows reports for them.
#include "base/file_entry.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(FileEntry, DirectoryAndLinkDecisions) {
  constexpr std::uint32_t file = 0x20, dir = attributeDirectory, reparse = attributeReparsePoint;
  constexpr std::uint32_t cloudFiles = 0x9000001A, dedup = 0x80000013, appExecLink = 0x8000001B;
  struct Case {
    const char* name;
    FileEntry entry;
    bool directory, symlink;
  };
  const Case cases[] = {
      {"plain file", {file, 0}, false, false},
      {"read-only file", {file | attributeReadonly, 0}, false, false},
      {"plain directory", {dir, 0}, true, false},
      {"read-only directory", {dir | attributeReadonly, 0}, true, false},
      {"directory symbolic link", {dir | reparse, reparseTagSymlink}, false, true},
      {"file symbolic link", {file | reparse, reparseTagSymlink}, false, true},
      {"junction", {dir | reparse, reparseTagMountPoint}, false, false},
      {"any other name surrogate", {dir | reparse, 0xA0000099}, false, false},
      {"cloud placeholder directory is a directory", {dir | reparse, cloudFiles}, true, false},
      {"deduplicated file", {file | reparse, dedup}, false, false},
      {"app execution alias", {file | reparse, appExecLink}, false, false},
      // Without the reparse-point attribute the tag field holds nothing.
      {"stray tag without the attribute", {dir, reparseTagSymlink}, true, false},
      {"reparse point with tag 0", {dir | reparse, 0}, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isDirectory(c.entry), c.directory) << c.name;
    EXPECT_EQ(isSymbolicLink(c.entry), c.symlink) << c.name;
  }
}

}  // namespace
}  // namespace tavrin
