// The decisions that keep every walk over a tree from following links. Wine
// cannot make symbolic links or junctions, so these cases are covered here,
// from the attributes and reparse tag that Windows reports for them through
// the entry's own handle.
#include "base/file_entry.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(FileEntry, DirectoryAndLinkDecisions) {
  constexpr std::uint32_t file = 0x20, dir = attributeDirectory, reparse = attributeReparsePoint;
  // Tags as Windows' ntifs.h defines them.
  constexpr std::uint32_t cloudFiles = 0x9000001A, dedup = 0x80000013, appExecLink = 0x8000001B,
                          wciLink = 0xA0000027, projFs = 0x9000001C;
  constexpr auto enter = EntryKind::directory, link = EntryKind::link, plain = EntryKind::file;
  struct Case {
    const char* name;
    FileEntry entry;
    EntryKind kind;
    bool symlink;
  };
  const Case cases[] = {
      {"plain file", {file, 0}, plain, false},
      {"read-only file", {file | attributeReadonly, 0}, plain, false},
      {"file with no attribute at all", {0, 0}, plain, false},
      {"plain directory", {dir, 0}, enter, false},
      {"read-only directory", {dir | attributeReadonly, 0}, enter, false},
      {"directory symbolic link", {dir | reparse, reparseTagSymlink}, link, true},
      {"file symbolic link", {file | reparse, reparseTagSymlink}, link, true},
      {"junction", {dir | reparse, reparseTagMountPoint}, link, false},
      {"container link (name surrogate)", {dir | reparse, wciLink}, link, false},
      {"any other name surrogate", {dir | reparse, 0xA0000099}, link, false},
      // Any other tag gives its opens to a filter's code: never entered.
      {"cloud placeholder directory", {dir | reparse, cloudFiles}, link, false},
      {"projected directory", {dir | reparse, projFs}, link, false},
      {"deduplicated file", {file | reparse, dedup}, link, false},
      {"app execution alias", {file | reparse, appExecLink}, link, false},
      // Without the reparse-point attribute the tag field holds nothing.
      {"stray tag without the attribute", {dir, reparseTagSymlink}, enter, false},
      // Windows never sets tag 0; Wine reports a Unix symbolic link so.
      {"directory reparse point with tag 0", {dir | reparse, 0}, link, false},
      {"file reparse point with tag 0", {file | reparse, 0}, link, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(kindOf(c.entry), c.kind) << c.name;
    EXPECT_EQ(isDirectory(c.entry), c.kind == enter) << c.name;
    EXPECT_EQ(isSymbolicLink(c.entry), c.symlink) << c.name;
  }
}

}  // namespace
}  // namespace tavrin
