/*
 * Checks who becomes the owner when several candidates are known. A typed SID wins, then the owner
 * of the installed agent, then the user the process runs as. Only when that user is LocalSystem
 * may the console's user take over, and only if exactly one user is signed in. needsConsoleUser
 * tells from the same candidates whether the console's user matters at all.
 */
#include "base/owner_choice.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// The four accounts differ only in their last number, so picking the wrong candidate shows up in
// the result.
const std::string person = "S-1-5-21-1111111111-2222222222-3333333333-1001";
const std::string admin = "S-1-5-21-1111111111-2222222222-3333333333-500";
const std::string typed = "S-1-5-21-1111111111-2222222222-3333333333-1002";
const std::string installed = "S-1-5-21-1111111111-2222222222-3333333333-1003";
// No value stands for no installed agent or no console user. An empty console SID is a different
// case, a session whose user is unknown, but it leads to the same choice.
const std::optional<std::string> nobody;
// Not the same as zero: an unknown count is treated like several users when someone is at the
// console.
const std::optional<std::size_t> uncounted;

// The deployment cases: who starts the program, as whom, what is installed
// already, who sits at the console and how many are signed in.
TEST(OwnerChoice, EachDeploymentCase) {
  struct Case {
    const char* what;
    // In order: typed SID, process user, installed owner, console user, number of users signed in.
    OwnerCandidates candidates;
    std::string sid;
    OwnerSource source;
    // True exactly in the rows where nothing was typed, no agent is installed and the process runs
    // as S-1-5-18.
    bool asksConsole;
  };
  // With S-1-5-18 and person at the console, a count of 1 chooses person, while 2 stays with
  // S-1-5-18 and reports severalUsers. With nobody at the console the count no longer matters:
  // even uncounted gives processUser.
  const Case cases[] = {
      {"an administrator elevates it", {"", admin, nobody, nobody, 1}, admin,
       OwnerSource::processUser, false},
      {"an administrator elevates it while another user is at the console",
       {"", admin, nobody, person, 2}, admin, OwnerSource::processUser, false},
      {"Intune or Configuration Manager, one user signed in", {"", "S-1-5-18", nobody, person, 1},
       person, OwnerSource::consoleUser, true},
      {"Intune, the console's user and a disconnected one", {"", "S-1-5-18", nobody, person, 2},
       "S-1-5-18", OwnerSource::severalUsers, true},
      {"Intune, sessions that could not be counted", {"", "S-1-5-18", nobody, person, uncounted},
       "S-1-5-18", OwnerSource::severalUsers, true},
      {"Intune or Configuration Manager, nobody signed in", {"", "S-1-5-18", nobody, nobody, 0},
       "S-1-5-18", OwnerSource::processUser, true},
      {"a console session whose user cannot be told", {"", "S-1-5-18", nobody, "", 1},
       "S-1-5-18", OwnerSource::processUser, true},
      {"a startup script, before anyone signs in", {"", "S-1-5-18", nobody, nobody, uncounted},
       "S-1-5-18", OwnerSource::processUser, true},
      // An update keeps the owner of the agent it replaces, whoever runs it.
      {"an update by Intune at night", {"", "S-1-5-18", installed, nobody, 0}, installed,
       OwnerSource::installedAgent, false},
      {"an update by Intune while someone else is at the console",
       {"", "S-1-5-18", installed, person, 1}, installed, OwnerSource::installedAgent, false},
      {"an update by an administrator", {"", admin, installed, nobody, 1}, installed,
       OwnerSource::installedAgent, false},
      {"an update registered for LocalSystem", {"", admin, "S-1-5-18", person, 1}, "S-1-5-18",
       OwnerSource::installedAgent, false},
      {"an update with -owner-sid", {typed, "S-1-5-18", installed, person, 1}, typed,
       OwnerSource::typed, false},
      {"LocalSystem with -owner-sid", {typed, "S-1-5-18", nobody, person, 1}, typed,
       OwnerSource::typed, false},
      {"an administrator with -owner-sid", {typed, admin, nobody, nobody, 1}, typed,
       OwnerSource::typed, false},
      {"-owner-sid that names LocalSystem", {"S-1-5-18", "S-1-5-18", nobody, person, 1},
       "S-1-5-18", OwnerSource::typed, false},
      {"the token could not be read", {"", "", nobody, person, 1}, "", OwnerSource::processUser,
       false},
      // Only the exact text of LocalSystem's SID, as Windows writes it.
      {"LocalService", {"", "S-1-5-19", nobody, person, 1}, "S-1-5-19", OwnerSource::processUser,
       false},
      {"a SID that merely begins like LocalSystem's", {"", "S-1-5-180", nobody, person, 1},
       "S-1-5-180", OwnerSource::processUser, false},
  };
  for (const Case& c : cases) {
    const OwnerChoice choice = chooseOwner(c.candidates);
    EXPECT_EQ(choice.sid, c.sid) << c.what;
    EXPECT_EQ(choice.source, c.source) << c.what;
    // The answer must not depend on the console entry, which is filled in some rows and empty in
    // others.
    EXPECT_EQ(needsConsoleUser(c.candidates), c.asksConsole) << c.what;
  }
}

TEST(OwnerChoice, SourcesReadDistinctly) {
  EXPECT_EQ(ownerSourceText(OwnerSource::typed), "given with -owner-sid");
  EXPECT_EQ(ownerSourceText(OwnerSource::installedAgent), "kept from the installed agent");
  EXPECT_EQ(ownerSourceText(OwnerSource::consoleUser), "user signed in at the console");
  EXPECT_EQ(ownerSourceText(OwnerSource::processUser), "user the setup program runs as");
  // One text names both reasons, because a count of 2 and an unknown count give the same source.
  EXPECT_EQ(ownerSourceText(OwnerSource::severalUsers),
            "user the setup program runs as: more users than the console's are signed in, "
            "or they could not be counted");
}

}  // namespace
}  // namespace tavrin
