// Comparing texts without regard to letter case.
#pragma once

#include <string_view>

namespace tavrin {

// Whether two texts are equal under simple Unicode case folding (one code
// point to one code point; nothing else normalised). The texts are compared
// as Windows receives them, that is after toUtf16.
bool equalIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tavrin
