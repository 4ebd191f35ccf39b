#include "base/owner_choice.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

const std::string person = "S-1-5-21-1111111111-2222222222-3333333333-1001";
const std::string admin = "S-1-5-21-1111111111-2222222222-3333333333-500";
const std::string typed = "S-1-5-21-1111111111-2222222222-3333333333-1002";

// The deployment cases: who starts the program, as whom, and who sits at
// the console.
TEST(OwnerChoice, EachDeploymentCase) {
  struct Case {
    const char* what;
    OwnerCandidates candidates;
    std::string sid;
    OwnerSource source;
  };
  const Case cases[] = {
      {"an administrator elevates it", {"", admin, std::nullopt}, admin, OwnerSource::processUser},
      {"an administrator elevates it while another user is at the console",
       {"", admin, person}, admin, OwnerSource::processUser},
      {"Intune or Configuration Manager, a user signed in", {"", "S-1-5-18", person}, person,
       OwnerSource::consoleUser},
      {"Intune or Configuration Manager, nobody signed in", {"", "S-1-5-18", std::nullopt},
       "S-1-5-18", OwnerSource::processUser},
      {"a console session whose user cannot be told", {"", "S-1-5-18", ""}, "S-1-5-18",
       OwnerSource::processUser},
      {"a startup script, before anyone signs in", {"", "S-1-5-18", std::nullopt}, "S-1-5-18",
       OwnerSource::processUser},
      {"LocalSystem with -owner-sid", {typed, "S-1-5-18", person}, typed, OwnerSource::typed},
      {"an administrator with -owner-sid", {typed, admin, std::nullopt}, typed,
       OwnerSource::typed},
      {"-owner-sid that names LocalSystem", {"S-1-5-18", "S-1-5-18", person}, "S-1-5-18",
       OwnerSource::typed},
      {"the token could not be read", {"", "", person}, "", OwnerSource::processUser},
      // Only the exact text of LocalSystem's SID, as Windows writes it.
      {"LocalService", {"", "S-1-5-19", person}, "S-1-5-19", OwnerSource::processUser},
      {"a SID that merely begins like LocalSystem's", {"", "S-1-5-180", person}, "S-1-5-180",
       OwnerSource::processUser},
  };
  for (const Case& c : cases) {
    const OwnerChoice choice = chooseOwner(c.candidates);
    EXPECT_EQ(choice.sid, c.sid) << c.what;
    EXPECT_EQ(choice.source, c.source) << c.what;
    EXPECT_EQ(needsConsoleUser(c.candidates.typed, c.candidates.processUser),
              c.candidates.typed.empty() && c.candidates.processUser == "S-1-5-18")
        << c.what;
  }
}

TEST(OwnerChoice, SourcesReadDistinctly) {
  EXPECT_EQ(ownerSourceText(OwnerSource::typed), "given with -owner-sid");
  EXPECT_EQ(ownerSourceText(OwnerSource::consoleUser), "user signed in at the console");
  EXPECT_EQ(ownerSourceText(OwnerSource::processUser), "user the setup program runs as");
}

}  // namespace
}  // namespace tavrin
