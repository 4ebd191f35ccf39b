#include "base/owner_choice.h"

namespace tavrin {

bool needsConsoleUser(std::string_view typed, std::string_view processUser) {
  return typed.empty() && processUser == localSystemSid;
}

OwnerChoice chooseOwner(const OwnerCandidates& candidates) {
  if (!candidates.typed.empty()) return {candidates.typed, OwnerSource::typed};
  if (needsConsoleUser(candidates.typed, candidates.processUser) && candidates.consoleUser &&
      !candidates.consoleUser->empty()) {
    return {*candidates.consoleUser, OwnerSource::consoleUser};
  }
  return {candidates.processUser, OwnerSource::processUser};
}

std::string_view ownerSourceText(OwnerSource source) {
  switch (source) {
    case OwnerSource::typed:
      return "given with -owner-sid";
    case OwnerSource::consoleUser:
      return "user signed in at the console";
    case OwnerSource::processUser:
      break;
  }
  return "user the setup program runs as";
}

}  // namespace tavrin
