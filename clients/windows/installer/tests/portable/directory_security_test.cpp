// The security the data and tunnel directories get as they are created or
// taken over, and what becomes of an entry found inside them. Wine stores no
// security descriptor and makes no link, so both are checked here as texts
// and decisions. The expected descriptors are written by hand from the rules
// that the icacls runs leave: LocalSystem and Administrators full control
// (FA), the tunnel directory also LocalService modify (read, write, execute
// and delete: 0x1301bf), each inherited by files and sub-directories
// (OICI), nothing inherited from above (P), owner Administrators (BA).
#include "base/directory_security.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(DirectorySecurity, DescriptorsAsTheAccessRulesLeaveThem) {
  EXPECT_EQ(dataDirectorySecurity(), "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  EXPECT_EQ(tunnelDirectorySecurity(),
            "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;LS)");
  // An entry taken over: owner Administrators, no rule of its own, and not
  // protected, so that it takes in the directory's.
  EXPECT_EQ(takenOverSecurity(), "O:BAD:");
}

TEST(DirectorySecurity, TakeOverDecisions) {
  constexpr std::uint32_t file = 0x20, dir = attributeDirectory, reparse = attributeReparsePoint;
  constexpr std::uint32_t cloudFiles = 0x9000001A, dedup = 0x80000013;
  const std::string_view system = "S-1-5-18", admins = "S-1-5-32-544";
  const std::string_view user = "S-1-5-21-1111111111-2222222222-3333333333-1001";
  const std::string_view localService = "S-1-5-19", users = "S-1-5-32-545";
  struct Case {
    const char* name;
    std::string_view owner;
    FileEntry entry;
    TakeOver expected;
  };
  const Case cases[] = {
      {"the agent's file", system, {file, 0}, TakeOver::keep},
      {"the agent's directory", system, {dir, 0}, TakeOver::keep},
      {"an administrator's file", admins, {file, 0}, TakeOver::keep},
      {"a user's file", user, {file, 0}, TakeOver::takeOver},
      {"a user's directory", user, {dir, 0}, TakeOver::takeOver},
      {"LocalService's file", localService, {file, 0}, TakeOver::takeOver},
      {"owned by the Users group", users, {dir, 0}, TakeOver::takeOver},
      {"no owner read", "", {file, 0}, TakeOver::takeOver},
      {"a user's junction", user, {dir | reparse, reparseTagMountPoint}, TakeOver::remove},
      {"a user's directory link", user, {dir | reparse, reparseTagSymlink}, TakeOver::remove},
      {"a user's file link", user, {file | reparse, reparseTagSymlink}, TakeOver::remove},
      {"any other name surrogate", user, {dir | reparse, 0xA0000099}, TakeOver::remove},
      {"an administrator's junction", admins, {dir | reparse, reparseTagMountPoint},
       TakeOver::remove},
      {"the system's file link", system, {file | reparse, reparseTagSymlink}, TakeOver::remove},
      {"a user's cloud placeholder", user, {dir | reparse, cloudFiles}, TakeOver::takeOver},
      {"the agent's deduplicated file", system, {file | reparse, dedup}, TakeOver::keep},
      // Tag 0 is never set by Windows; Wine reports it for a Unix link.
      {"a reparse point with tag 0", admins, {dir | reparse, 0}, TakeOver::remove},
      // Without the reparse-point attribute the tag field holds nothing.
      {"stray tag without the attribute", admins, {dir, reparseTagMountPoint}, TakeOver::keep},
      // SID texts are compared whole.
      {"a SID that only begins like LocalSystem's", "S-1-5-180", {file, 0}, TakeOver::takeOver},
  };
  for (const Case& c : cases) EXPECT_EQ(takeOverDecision(c.owner, c.entry), c.expected) << c.name;
}

}  // namespace
}  // namespace tavrin
