// Whose SID the agent is registered for when the command line names nobody.
// Fleet tools (Intune, Configuration Manager, a startup script) run the setup
// program as LocalSystem, whose SID belongs to no person; the person at the
// machine is then the user of the active console session, if anyone is
// signed in there.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr std::string_view localSystemSid = "S-1-5-18";

enum class OwnerSource {
  typed,        // given with -owner-sid
  consoleUser,  // the user signed in at the console, for a run as LocalSystem
  processUser,  // the user of the setup program's own token
};

struct OwnerCandidates {
  std::string typed;        // -owner-sid's value; empty when absent or empty
  std::string processUser;  // SID text of the process token's user
  // SID text of the active console session's user; none without a session
  // or without a user signed in there.
  std::optional<std::string> consoleUser;
};

struct OwnerChoice {
  std::string sid;
  OwnerSource source = OwnerSource::processUser;
};

// Whether the console session's user is worth asking for: only for a run as
// LocalSystem that names no owner.
bool needsConsoleUser(std::string_view typed, std::string_view processUser);

// A typed SID always wins; a run as LocalSystem takes the console user when
// there is one; otherwise the process's own user stands.
OwnerChoice chooseOwner(const OwnerCandidates& candidates);

// How the choice reads in the record of a run.
std::string_view ownerSourceText(OwnerSource source);

}  // namespace tavrin
