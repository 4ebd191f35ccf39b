#include "install/payload.h"

#include <string>

#include "base/paths.h"
#include "base/payload_path.h"
#include "host/files/files.h"
#include "install/payload_tree.h"

namespace tavrin {
namespace {

// Refused before anything is written for the entry: a path that the
// index's text could make lead outside `root`.
Status writeFile(const PayloadTree& tree, std::string_view path, std::string_view root) {
  const std::string relative = payloadRelativePath(path);
  if (relative.empty()) return fail("invalid payload path");
  const std::string target = joinPath({root, relative});
  if (!liesBelow(target, root)) return fail("invalid payload path");
  if (Status made = createDirectories(directoryPart(target)); !made) return made;
  const Result<std::string_view> bytes = readPayload(tree, path);
  if (!bytes) return bytes.error();
  return writeWholeFile(target, *bytes);
}

// Depth first, in list order: each directory wholly before its next sibling.
// Directories are made only as the parents of files.
Status visit(const PayloadTree& tree, const std::string& path, std::string_view root) {
  const Result<PayloadEntry> entry = lookupPayload(tree, path);
  if (!entry) return entry.error();
  if (!entry->directory) return writeFile(tree, path, root);
  const Result<std::vector<PayloadEntry>> entries = listPayload(tree, path);
  if (!entries) return entries.error();
  for (const PayloadEntry& child : *entries) {
    if (Status done = visit(tree, path + "/" + child.name, root); !done) return done;
  }
  return success();
}

}  // namespace

Status extractTree(const PayloadTree& tree, std::string_view root) { return visit(tree, "payload", root); }

Status extractPayload(std::string_view root) {
  const Result<PayloadTree> tree = loadPayloadTree(nullptr);
  if (!tree) return tree.error();
  return extractTree(*tree, root);
}

}  // namespace tavrin
