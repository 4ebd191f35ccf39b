// The read-only file tree that a module carries in its resources (the build
// embeds it; cmake/embed-tree says how). Paths use "/" and begin with the
// name of the top directory, "payload". Contents are read straight from the
// module's mapped image: nothing is copied.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/files/files.h"

namespace tavrin {

struct PayloadNode {
  std::string_view path;  // inside the module's index
  bool directory = false;
  WORD content = 0;  // resource number of a file's contents
  std::uint64_t size = 0;
};

// The tree of one module; valid while the module stays loaded.
struct PayloadTree {
  HMODULE module = nullptr;
  std::vector<PayloadNode> nodes;  // in byte order of their paths
};

struct PayloadEntry {
  std::string name;
  bool directory = false;
  std::uint64_t size = 0;  // files only
};

// The tree that `module` carries; the running program's own for nullptr.
Result<PayloadTree> loadPayloadTree(HMODULE module);

// Whether `path` exists, and what it is. A missing path is a not-found error.
Result<PayloadEntry> lookupPayload(const PayloadTree& tree, std::string_view path);

// The entries of a directory, in byte order of their names.
Result<std::vector<PayloadEntry>> listPayload(const PayloadTree& tree, std::string_view path);

// A file's contents, as they lie in the module's image.
Result<std::string_view> readPayload(const PayloadTree& tree, std::string_view path);

// Where a file's contents lie in the file the module was loaded from (as an
// image, which the running program and a module loaded as an image
// resource are).
Result<FileRange> locatePayload(const PayloadTree& tree, std::string_view path);

}  // namespace tavrin
