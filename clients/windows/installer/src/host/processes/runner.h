// Starting system tools: hidden, waited for, with everything they printed
// kept for the error.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavrin {

// Runs `program` (a bare name looked up along PATH, or a full path) with
// `args`, each arriving as one argument, and waits for it without a time
// limit. A program whose last path element is powershell.exe, in any case,
// always runs as the copy under %SystemRoot% with the system's module path.
// Every child starts in the system directory, so that a folder the setup
// program was started from (a downloads folder, say) is never where a tool
// looks for its own files. A failed run is "<program> failed: <cause>
// <output>".
Status run(std::string_view program, const std::vector<std::string>& args);

// Runs the system's own `name` (icacls.exe, msiexec.exe) by its full path
// in the system directory: a folder that PATH lists earlier (a user-writable
// one, by a common mistake) is never searched. Errors name the tool as
// `name`.
Status runSystemTool(std::string_view name, const std::vector<std::string>& args);

// The system directory (System32), as Windows reports it.
Result<std::string> systemDirectory();

// Runs a script with "powershell.exe -NoProfile -NonInteractive -Command".
Status runPowershell(std::string_view script);

}  // namespace tavrin
