// The record of one install or uninstall run in the Application event log:
// which event, and its text. One event per run, so that a failure on one
// machine of many can be read on that machine afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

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
  // What lies behind an error whose text is fixed (a tool's exit status and
  // output, or why it could not start); empty when the text tells it all.
  std::string cause;
  // Whatever else the run did that an administrator should know of: the
  // agent started again after a failure (or why not), a value left out, a
  // folder moved aside. One line each, in the order they happened.
  std::vector<std::string> notes;
};

// The text of the outermost cause of `error` that its own text does not
// already carry; empty when every cause shows in it.
std::string hiddenCause(const Error& error);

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
  // Lines separated by CR LF: what ran and how it ended, the owner, the
  // error's text after "error: ", its cause after "cause: ", then the notes.
  std::string text;
};

RunEvent describeRun(const RunFacts& facts);

// The most UTF-16 units the event log takes in one string of an event.
inline constexpr std::size_t eventStringLimit = 31839;

// An event's text as the event log is handed it: UTF-16, a NUL character
// (a child program's raw output can hold one) shown as U+FFFD instead of
// ending the text there, every "%" shown as U+FF05 so that no text chosen
// by someone else (a file name, a tool's output) reads as one of the
// insertion codes that the event viewer expands, and a text beyond the
// limit cut at a whole character and ended with "…", so that the event is
// still written.
std::u16string eventString(std::string_view text);

}  // namespace tavrin
