/*
 * Settles the owner by trying the candidates in a fixed order and returning at the first that
 * fits, along with the source it came from. The same console test is exposed to callers and used
 * inside the choice, so the two agree on when the console counts.
 */
#include "base/owner_choice.h"

namespace tavrin {

bool needsConsoleUser(const OwnerCandidates& candidates) {
  return candidates.typed.empty() && !candidates.installedAgent &&
         candidates.processUser == localSystemSid;
}

OwnerChoice chooseOwner(const OwnerCandidates& candidates) {
  if (!candidates.typed.empty()) return {candidates.typed, OwnerSource::typed};
  // A present but empty value is passed over here, yet still makes needsConsoleUser false, so the
  // choice then falls to the process's user.
  if (candidates.installedAgent && !candidates.installedAgent->empty()) {
    return {*candidates.installedAgent, OwnerSource::installedAgent};
  }
  if (needsConsoleUser(candidates) && candidates.consoleUser && !candidates.consoleUser->empty()) {
    // An unknown count is an empty optional and fails this comparison just as 0 or 2 does.
    if (candidates.userSessions == std::optional<std::size_t>(1)) {
      return {*candidates.consoleUser, OwnerSource::consoleUser};
    }
    return {candidates.processUser, OwnerSource::severalUsers};
  }
  return {candidates.processUser, OwnerSource::processUser};
}

std::string_view ownerSourceText(OwnerSource source) {
  switch (source) {
    case OwnerSource::typed:
      return "given with -owner-sid";
    case OwnerSource::installedAgent:
      return "kept from the installed agent";
    case OwnerSource::consoleUser:
      return "user signed in at the console";
    case OwnerSource::severalUsers:
      return "user the setup program runs as: more users than the console's are signed in, "
             "or they could not be counted";
    case OwnerSource::processUser:
      break;
  }
  return "user the setup program runs as";
}

}  // namespace tavrin
