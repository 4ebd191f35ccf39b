// The security the data and tunnel directories get as they are made or
// re-secured, what becomes of such a directory when it exists already, and
// of an entry found inside it. Wine stores no security descriptor or owner
// and makes no link, so all three are checked here as texts and decisions.
// The expected descriptors are written by hand: LocalSystem and
// Administrators full control (FA), inherited by files and sub-directories
// (OICI), nothing inherited from above (P), owner Administrators (BA); and
// no rule for LocalService, which its icacls run gives it afterwards.
#include "base/directory_security.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavrin {
namespace {

TEST(DirectorySecurity, DescriptorsAsMadeAndTakenOver) {
  EXPECT_EQ(folderSecurity(), "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  EXPECT_EQ(folderSecurity().find(";LS)"), std::string::npos);
  EXPECT_EQ(folderSecurity().find("S-1-5-19"), std::string::npos);
  // An entry taken over gets the directory's rules as Windows would have
  // given a new one: inherited (ID), and for a folder still inheritable.
  EXPECT_EQ(takenOverSecurity(true), "O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)");
  EXPECT_EQ(takenOverSecurity(false), "O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)");
}

TEST(DirectorySecurity, AnExistingDirectoryIsUsedOnlyWhenTheProductsSideOwnsIt) {
  // The owner a new object of this run receives: an elevated
  // administrator's default owner (Administrators) on Windows; the prefix's
  // user under Wine.
  constexpr std::string_view administrators = "S-1-5-32-544", wineUser = "S-1-5-21-0-0-0-1000";
  constexpr std::string_view person = "S-1-5-21-1-2-3-1001";
  struct Case {
    const char* name;
    std::string_view owner, creator;
    Existing expected;
  };
  const Case cases[] = {
      {"LocalSystem", "S-1-5-18", administrators, Existing::use},
      {"Administrators", "S-1-5-32-544", administrators, Existing::use},
      {"LocalSystem, under Wine", "S-1-5-18", wineUser, Existing::use},
      {"what this run's objects get, under Wine", wineUser, wineUser, Existing::use},
      {"what this run's objects get where the creator owns", person, person, Existing::use},
      // The administrator's own account owns what their unelevated programs made.
      {"the elevated administrator's own account", person, administrators, Existing::moveAside},
      {"another user", "S-1-5-21-1-2-3-1002", person, Existing::moveAside},
      {"LocalService", "S-1-5-19", administrators, Existing::moveAside},
      {"the Users group", "S-1-5-32-545", administrators, Existing::moveAside},
      {"Everyone", "S-1-1-0", administrators, Existing::moveAside},
      {"no owner read", "", administrators, Existing::moveAside},
      {"no owner read, no creator read", "", "", Existing::moveAside},
      {"a SID that only begins like LocalSystem's", "S-1-5-180", administrators,
       Existing::moveAside},
      {"a SID that only begins like the creator's", "S-1-5-21-1-2-3-10010", person,
       Existing::moveAside},
  };
  for (const Case& c : cases)
    EXPECT_EQ(existingFolderDecision(c.owner, c.creator), c.expected) << c.name;
}

TEST(DirectorySecurity, TakeOverDecisions) {
  constexpr std::uint32_t file = 0x20, dir = attributeDirectory, reparse = attributeReparsePoint;
  // Tags as Windows' ntifs.h defines them.
  constexpr std::uint32_t cloudFiles = 0x9000001A, dedup = 0x80000013, appExecLink = 0x8000001B;
  constexpr ProtectedFolder data = ProtectedFolder::data, tunnel = ProtectedFolder::tunnel;
  constexpr TakeOver keep = TakeOver::keep, take = TakeOver::takeOver, remove = TakeOver::remove;
  const std::string_view system = "S-1-5-18", admins = "S-1-5-32-544";
  const std::string_view user = "S-1-5-21-1111111111-2222222222-3333333333-1001";
  const std::string_view localService = "S-1-5-19", users = "S-1-5-32-545";
  struct Case {
    const char* name;
    ProtectedFolder folder;
    std::string_view owner;
    FileEntry entry;
    std::uint32_t links;
    TakeOver expected;
  };
  const Case cases[] = {
      {"the agent's file", data, system, {file, 0}, 1, keep},
      {"the agent's directory", data, system, {dir, 0}, 1, keep},
      {"an administrator's file", data, admins, {file, 0}, 1, keep},
      {"an administrator's file in the tunnel", tunnel, admins, {file, 0}, 1, keep},
      {"a user's file", data, user, {file, 0}, 1, take},
      {"a user's directory", tunnel, user, {dir, 0}, 1, take},
      {"the FRP service's file in the tunnel", tunnel, localService, {file, 0}, 1, keep},
      // Its folders are taken over: it could make an empty one of its own a
      // mount point before its rule on the tunnel is set.
      {"the FRP service's directory in the tunnel", tunnel, localService, {dir, 0}, 1, take},
      {"LocalService's file in the data directory", data, localService, {file, 0}, 1, take},
      {"LocalService's directory in the data directory", data, localService, {dir, 0}, 1, take},
      {"owned by the Users group", data, users, {dir, 0}, 1, take},
      {"no owner read", data, "", {file, 0}, 1, take},
      // A second name: owner and rules are the file's, also outside.
      {"the agent's file with a second name", data, system, {file, 0}, 2, remove},
      {"the FRP service's file with a second name", tunnel, localService, {file, 0}, 2, remove},
      {"a user's file with many names", data, user, {file, 0}, 7, remove},
      {"a file whose names could not be counted", data, admins, {file, 0}, 0, remove},
      // Directories have one name; what the count says of them is not used.
      {"a directory reporting two names", data, system, {dir, 0}, 2, keep},
      // Every reparse point, whoever owns it and whatever its tag.
      {"a user's junction", data, user, {dir | reparse, reparseTagMountPoint}, 1, remove},
      {"a user's directory link", data, user, {dir | reparse, reparseTagSymlink}, 1, remove},
      {"a user's file link", tunnel, user, {file | reparse, reparseTagSymlink}, 1, remove},
      {"an administrator's junction", data, admins, {dir | reparse, reparseTagMountPoint}, 1,
       remove},
      {"the system's file link", data, system, {file | reparse, reparseTagSymlink}, 1, remove},
      {"the FRP service's link", tunnel, localService, {file | reparse, reparseTagSymlink}, 1,
       remove},
      {"a user's cloud placeholder", data, user, {dir | reparse, cloudFiles}, 1, remove},
      {"the agent's deduplicated file", data, system, {file | reparse, dedup}, 1, remove},
      {"an app execution alias", tunnel, admins, {file | reparse, appExecLink}, 1, remove},
      {"a reparse point with tag 0", data, admins, {dir | reparse, 0}, 1, remove},
      // Without the reparse-point attribute the tag field holds nothing.
      {"stray tag without the attribute", data, admins, {dir, reparseTagMountPoint}, 1, keep},
      // SID texts are compared whole.
      {"a SID that only begins like LocalSystem's", data, "S-1-5-180", {file, 0}, 1, take},
      {"a SID that only begins like LocalService's", tunnel, "S-1-5-190", {file, 0}, 1, take},
  };
  for (const Case& c : cases)
    EXPECT_EQ(takeOverDecision(c.folder, c.owner, c.entry, c.links), c.expected) << c.name;
}

// What the tunnel's last look, after its icacls run, says of an entry.
TEST(DirectorySecurity, NothingBelowTheTunnelMayBeALinkAfterItsRun) {
  constexpr std::uint32_t file = 0x20, dir = attributeDirectory, reparse = attributeReparsePoint;
  struct Case {
    const char* name;
    FileEntry entry;
    std::uint32_t names;
    std::string_view target;
    std::string expected;
  };
  const Case cases[] = {
      {"a file", {file, 0}, 1, "", ""},
      {"a folder", {dir, 0}, 1, "", ""},
      {"a folder reporting two names", {dir, 0}, 2, "", ""},
      {"a hard link", {file, 0}, 2, "", "a file with 2 names"},
      {"a file with many names", {file, 0}, 9, "", "a file with 9 names"},
      {"a file whose names could not be counted", {file, 0}, 0, "", "a file with 0 names"},
      {"a mount point", {dir | reparse, reparseTagMountPoint}, 1, "C:\\Program Files\\WireGuard",
       "a link to C:\\Program Files\\WireGuard"},
      {"a file symbolic link", {file | reparse, reparseTagSymlink}, 1, "C:\\Windows\\x.exe",
       "a link to C:\\Windows\\x.exe"},
      {"a reparse point of another tag", {file | reparse, 0x9000001A}, 1, "tag 0x9000001a",
       "a link to tag 0x9000001a"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(linkBelowText(c.entry, c.names, c.target), c.expected) << c.name;
}

}  // namespace
}  // namespace tavrin
