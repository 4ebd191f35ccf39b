// The product tree embedded in the setup program.
#pragma once

#include <string_view>

#include "base/progress.h"
#include "base/result.h"
#include "install/payload_tree.h"

namespace tavrin {

// Writes every file of the embedded tree under `root`, at its relative path.
// `written` hears the bytes written so far of all the tree's bytes.
Status extractPayload(std::string_view root, const PartProgress& written = {});

// The same for the tree of any module; the tests extract trees of their own.
Status extractTree(const PayloadTree& tree, std::string_view root,
                   const PartProgress& written = {});

}  // namespace tavrin
