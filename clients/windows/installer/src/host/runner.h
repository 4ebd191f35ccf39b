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
// A failed run is "<program> failed: <cause> <output>".
Status run(std::string_view program, const std::vector<std::string>& args);

// Runs a script with "powershell.exe -NoProfile -NonInteractive -Command".
Status runPowershell(std::string_view script);

}  // namespace tavrin
