// The product tree embedded in the setup program.
#pragma once

#include <windows.h>

#include <string_view>

#include "base/progress.h"
#include "base/result.h"
#include "install/payload_tree.h"

namespace tavrin {

// Writes every file of the embedded tree under `root`, at its relative path,
// reading the bytes from `image`, the running program's own file held since
// the start (see pinSelfImage). `written` hears the bytes written so far of
// all the tree's bytes.
Status extractPayload(std::string_view root, HANDLE image, const PartProgress& written = {});

// The same for the tree of any module, read from `image`, the file the
// module was loaded from; the tests extract trees of their own.
Status extractTree(const PayloadTree& tree, HANDLE image, std::string_view root,
                   const PartProgress& written = {});

}  // namespace tavrin
