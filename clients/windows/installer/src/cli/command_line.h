// The process command line as a list of arguments.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Splits by the usual Windows rules (the inverse of quoteCommandLineArgument):
// blanks and tabs outside double quotes separate; double quotes group and
// are removed; inside a quoted section two double quotes in a row give one
// literal quote and end the section; 2n backslashes before a double quote
// give n backslashes and the quote keeps its role, 2n+1 give n backslashes
// and a literal quote; other backslashes are literal. The first argument
// follows the same rules as the others.
std::vector<std::string> splitCommandLine(std::string_view line);

}  // namespace tavrin
