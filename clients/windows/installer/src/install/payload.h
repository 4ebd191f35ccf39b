// The product tree embedded in the setup program.
#pragma once

#include <string_view>

#include "base/result.h"

namespace tavrin {

// Writes every file of the embedded tree under `root`, at its relative path.
Status extractPayload(std::string_view root);

}  // namespace tavrin
