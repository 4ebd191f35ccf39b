#include "install/payload.h"

#include <string>

#include "base/paths.h"
#include "host/files.h"
#include "install/payload_tree.h"

namespace tavrin {
namespace {

// The file's path below the top directory, with backslashes; empty when it
// has none.
std::string relativePath(std::string_view path) {
  constexpr std::string_view top = "payload/";
  if (!path.starts_with(top)) return {};
  std::string relative(path.substr(top.size()));
  for (char& c : relative) {
    if (c == '/') c = '\\';
  }
  return relative;
}

Status writeFile(const PayloadTree& tree, std::string_view path, std::string_view root) {
  const std::string relative = relativePath(path);
  if (relative.empty() || relative.starts_with("..")) return fail("invalid payload path");
  const std::string target = joinPath({root, relative});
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
