// The install direction: brings the machine to a complete installation of
// this release.
#pragma once

#include <string_view>

#include "base/progress.h"
#include "base/result.h"

namespace tavrin {

// `owner` is the owner SID text exactly as the entry received or derived it.
// `progress` hears how far the install has come.
Status install(std::string_view owner, const Progress& progress = {});

}  // namespace tavrin
