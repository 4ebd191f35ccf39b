// The product tree embedded in the setup program.
#pragma once

#include <windows.h>

#include <functional>
#include <string_view>

#include "base/progress.h"
#include "base/result.h"
#include "install/payload_tree.h"

namespace tavrin {

// A file of the tree that the caller wants before the rest: written first,
// and announced as soon as it is in place, while the rest is still being
// written. Without a name, the tree's own order holds for every file.
struct FirstFile {
  std::string_view path;  // below the tree's top, '/' between names
  std::function<void()> written;
};

// Writes every file of the embedded tree under `root`, at its relative path,
// reading the bytes from `image`, the running program's own file held since
// the start (see pinSelfImage). `written` hears the bytes written so far of
// all the tree's bytes.
Status extractPayload(std::string_view root, HANDLE image, const PartProgress& written = {},
                      const FirstFile& first = {});

// The same for the tree of any module, read from `image`, the file the
// module was loaded from; the tests extract trees of their own.
Status extractTree(const PayloadTree& tree, HANDLE image, std::string_view root,
                   const PartProgress& written = {}, const FirstFile& first = {});

}  // namespace tavrin
