// Windows error codes as error values.
#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace tavrin {

// The system's message for `code`: US English first, then the default
// language, trailing CR/LF removed; "winapi error #<code>" when none.
std::string winErrorText(std::uint32_t code);

// An error value carrying `code` and its message.
Error windowsError(std::uint32_t code);

// windowsError(GetLastError()).
Error lastError();

}  // namespace tavrin
