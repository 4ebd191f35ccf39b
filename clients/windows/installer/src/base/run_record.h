// The record of one install or uninstall run in the Application event log:
// which event, and its text. One event per run, so that a failure on one
// machine of many can be read on that machine afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/owner_choice.h"

namespace tavrin {

enum class RunAction { install, update, uninstall };

struct RunFacts {
  RunAction action = RunAction::install;
  std::string previousVersion;       // for an update: the version it replaced
  bool purge = false;                // for an uninstall
  std::optional<OwnerChoice> owner;  // for an install or update, once settled
  // The text of the error that ended the run, exactly as standard error
  // gets it (without the line feed); none for a run that succeeded.
  std::optional<std::string> error;
};

// Event identifiers: one pair per action, the even one for success and the
// odd one for failure.
inline constexpr std::uint32_t installSucceededEvent = 1000;
inline constexpr std::uint32_t installFailedEvent = 1001;
inline constexpr std::uint32_t updateSucceededEvent = 1002;
inline constexpr std::uint32_t updateFailedEvent = 1003;
inline constexpr std::uint32_t uninstallSucceededEvent = 1004;
inline constexpr std::uint32_t uninstallFailedEvent = 1005;

struct RunEvent {
  bool failed = false;  // an error event; an information event otherwise
  std::uint32_t id = 0;
  // Lines separated by CR LF: what ran and how it ended, the owner, and the
  // error's text after "error: ".
  std::string text;
};

RunEvent describeRun(const RunFacts& facts);

// The most UTF-16 units the event log takes in one string of an event.
inline constexpr std::size_t eventStringLimit = 31839;

// An event's text as the event log is handed it: UTF-16, a NUL character
// (a child program's raw output can hold one) shown as U+FFFD instead of
// ending the text there, and a text beyond the limit cut at a whole
// character and ended with "…", so that the event is still written.
std::u16string eventString(std::string_view text);

}  // namespace tavrin
