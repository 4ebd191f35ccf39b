// The option lines of the usage listing, as a user sees them; shared by the
// tests of the parser and of the built program.
#pragma once

#include <string_view>

namespace tavrin::test {

inline constexpr std::string_view usageListing =
    "  -owner-sid string\n"
    "    \tinteractive user's SID\n"
    "  -purge\n"
    "    \terase local encrypted identities\n"
    "  -silent\n"
    "    \tno completion dialog\n"
    "  -uninstall\n"
    "    \tuninstall Tavrin services\n";

}  // namespace tavrin::test
