#include "install/payload.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/payload_path.h"
#include "host/files/files.h"
#include "install/payload_tree.h"

namespace tavrin {
namespace {

// Bytes written so far of the tree's whole.
struct Counter {
  const PartProgress& report;
  std::uint64_t total = 0, done = 0;

  std::function<void(std::size_t)> piece() {
    if (!report) return {};
    return [this](std::size_t n) { report(done += n, total); };
  }
};

// Where the bytes come from: the tree's index, the file the tree's module
// was loaded from, and one buffer for every file.
struct Source {
  const PayloadTree& tree;
  HANDLE image;
  std::span<char> buffer;
};

std::uint64_t treeBytes(const PayloadTree& tree) {
  std::uint64_t total = 0;
  for (const PayloadNode& node : tree.nodes) total += node.directory ? 0 : node.size;
  return total;
}

// Refused before anything is written for the entry: a path that the
// index's text could make lead outside `root`.
Status writeFile(const Source& source, std::string_view path, std::string_view root,
                 Counter& counter) {
  const std::string relative = payloadRelativePath(path);
  if (relative.empty()) return fail("invalid payload path");
  const std::string target = joinPath({root, relative});
  if (!liesBelow(target, root)) return fail("invalid payload path");
  if (Status made = createDirectories(directoryPart(target)); !made) return made;
  const Result<FileRange> range = locatePayload(source.tree, path);
  if (!range) return range.error();
  return copyToFile(source.image, path, *range, target, source.buffer, counter.piece());
}

// Depth first, in list order: each directory wholly before its next sibling.
// Directories are made only as the parents of files. `skip` was written
// already.
Status visit(const Source& source, const std::string& path, std::string_view root,
             Counter& counter, std::string_view skip) {
  const Result<PayloadEntry> entry = lookupPayload(source.tree, path);
  if (!entry) return entry.error();
  if (!entry->directory) return path == skip ? success() : writeFile(source, path, root, counter);
  const Result<std::vector<PayloadEntry>> entries = listPayload(source.tree, path);
  if (!entries) return entries.error();
  for (const PayloadEntry& child : *entries) {
    if (Status done = visit(source, path + "/" + child.name, root, counter, skip); !done) return done;
  }
  return success();
}

}  // namespace

Status extractTree(const PayloadTree& tree, HANDLE image, std::string_view root,
                   const PartProgress& written, const FirstFile& first) {
  Counter counter{written, treeBytes(tree)};
  std::vector<char> buffer(copyBufferBytes);
  const Source source{tree, image, buffer};
  std::string skip;
  if (!first.path.empty()) {
    skip = "payload/" + std::string(first.path);
    if (Status done = writeFile(source, skip, root, counter); !done) return done;
    if (first.written) first.written();
  }
  return visit(source, "payload", root, counter, skip);
}

Status extractPayload(std::string_view root, HANDLE image, const PartProgress& written,
                      const FirstFile& first) {
  const Result<PayloadTree> tree = loadPayloadTree(nullptr);
  if (!tree) return tree.error();
  return extractTree(*tree, image, root, written, first);
}

}  // namespace tavrin
