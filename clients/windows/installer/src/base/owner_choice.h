// Whose SID the agent is registered for when the command line names nobody.
// An installed agent keeps the owner it was registered for: an update must
// not hand the device to whoever happens to run it. Fleet tools (Intune,
// Configuration Manager, a startup script) run the setup program as
// LocalSystem, whose SID belongs to no person; for a first install the
// person at the machine is then the user of the console session, but only
// while nobody else is signed in: with fast user switching any signed-in
// user can bring their own session to the console.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr std::string_view localSystemSid = "S-1-5-18";

enum class OwnerSource {
  typed,           // given with -owner-sid
  installedAgent,  // the -owner-sid of the agent service already registered
  consoleUser,     // the user signed in at the console, for a run as LocalSystem
  processUser,     // the user of the setup program's own token
  // LocalSystem, because more users than the console's are signed in (or
  // the sessions could not be counted).
  severalUsers,
};

struct OwnerCandidates {
  std::string typed;        // -owner-sid's value; empty when absent or empty
  std::string processUser;  // SID text of the process token's user
  // The -owner-sid value on the installed agent's command line, when it is
  // a SID Windows accepts; none without an agent service or without one.
  std::optional<std::string> installedAgent;
  // SID text of the active console session's user; none without a session
  // or without a user signed in there.
  std::optional<std::string> consoleUser;
  // How many sessions, active or disconnected, have a user signed in; none
  // when they could not be counted.
  std::optional<std::size_t> userSessions;
};

struct OwnerChoice {
  std::string sid;
  OwnerSource source = OwnerSource::processUser;
};

// Whether the console and its sessions are worth asking for: only for a run
// as LocalSystem that names no owner and finds no installed agent's.
bool needsConsoleUser(const OwnerCandidates& candidates);

// A typed SID always wins, then the installed agent's; a run as LocalSystem
// takes the console user when that is the only user signed in; otherwise
// the process's own user stands.
OwnerChoice chooseOwner(const OwnerCandidates& candidates);

// How the choice reads in the record of a run.
std::string_view ownerSourceText(OwnerSource source);

}  // namespace tavrin
