// UTF-8 texts in and out of the wide-character Windows calls.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tavrin {

// Lossy: invalid UTF-8 becomes U+FFFD (see toUtf16).
std::wstring wide(std::string_view text);

// For texts that become NUL-terminated arguments: a text holding a NUL
// character is refused instead of being cut short.
Result<std::wstring> wideArgument(std::string_view text);

std::string narrow(std::wstring_view text);

// The value of an environment variable; empty when unset.
std::string getEnv(std::string_view name);

// Whether the variable exists at all, even with an empty value.
bool hasEnv(std::string_view name);

}  // namespace tavrin
