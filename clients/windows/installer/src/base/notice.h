// The message boxes that end a run: what each says, and the icon that tells
// a person at a glance whether something failed, needs waiting for, or is
// just information.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

enum class NoticeIcon { none, information, warning, error };

struct Notice {
  std::string text;
  NoticeIcon icon = NoticeIcon::none;
};

// A failed install or uninstall, with the error's text.
Notice failureNotice(bool uninstall, std::string_view error);

// Another setup runs: nothing failed, the person only has to wait.
Notice anotherSetupNotice();

// What a command line that ended before any action wrote to standard error
// (`status` 0: the help listing; otherwise an error and the listing), for a
// program that has no standard error to write it to.
Notice commandLineNotice(int status, std::string_view diagnostics);

}  // namespace tavrin
