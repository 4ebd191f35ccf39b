// How texts are placed into command lines and PowerShell scripts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// One text as one element of a Windows command line, by the convention that
// CommandLineToArgvW undoes.
std::string quoteCommandLineArgument(std::string_view text);

// Each element quoted and the elements joined by single spaces.
std::string joinCommandLine(const std::vector<std::string>& elements);

// A value for the inside of a single-quoted PowerShell string. PowerShell
// ends such a string at the ASCII apostrophe and also at U+2018..U+201B,
// so each of these five characters is written twice.
std::string powershellLiteral(std::string_view value);

}  // namespace tavrin
