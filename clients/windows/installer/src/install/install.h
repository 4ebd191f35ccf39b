// The install direction: brings the machine to a complete installation of
// this release.
#pragma once

#include <string_view>

#include "base/result.h"

namespace tavrin {

// `owner` is the owner SID text exactly as the entry received or derived it.
Status install(std::string_view owner);

}  // namespace tavrin
