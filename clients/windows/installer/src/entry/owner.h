// The owner SID: the Windows user to whom the installed product belongs.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "base/owner_choice.h"
#include "base/result.h"

namespace tavrin {

// The owner SID text for an install, and where it came from. An empty
// `typed` text stands for the owner the installed agent's service names,
// else for the user of this process's own token, or, when that is
// LocalSystem, for the user signed in at the console if nobody else is
// signed in. The text must be a SID that Windows accepts; it is returned
// exactly as typed or derived, never normalised.
Result<OwnerChoice> settleOwner(std::string typed);

// The SID text of the user of the active console session; none when no
// session is attached to the console, nobody is signed in there, or this
// process may not ask (only LocalSystem may).
std::optional<std::string> consoleUserSid();

// How many sessions, active or disconnected, have a user signed in; none
// when they cannot be counted.
std::optional<std::size_t> userSessionCount();

}  // namespace tavrin
