// Values shown inside diagnostics, in double quotes, so that whatever the
// user typed (blanks, control characters, broken UTF-8) stays visible.
#pragma once

#include <string>
#include <string_view>

namespace tavrin {

// The value between double quotes. Double quotes and backslashes get a
// backslash; \a \b \f \n \r \t \v stand for those controls; any other
// character that is not printable is written as \xHH (below U+0080),
// \uHHHH or \UHHHHHHHH; each byte that is not part of valid UTF-8 is written
// as \xHH. Printable characters stay as they are.
std::string quoted(std::string_view value);

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrintable(char32_t c);

}  // namespace tavrin
