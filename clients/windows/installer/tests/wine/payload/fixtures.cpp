/*
 * Opens payload trees carried by built modules, maps tree names to build paths, and turns
 * directories and trees into containers that tests can compare. loadTree, ownImage and walkOrder
 * turn a failed Result into a std::runtime_error, so a test ends at the cause. filesBelow and
 * walkOrder name files alike, relative to the top with backslashes, so a listing from disk can be
 * held against one from a tree.
 */
#include "fixtures.h"

#include <stdexcept>

#include "host/files/self_image.h"
#include "host/win/wide.h"
#include "support/process.h"

namespace tavrin::test {

namespace fs = std::filesystem;

LoadedTree loadTree(const fs::path& module) {
  LoadedTree loaded;
  loaded.file.reset(::CreateFileW(module.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!loaded.file) throw std::runtime_error("cannot open " + utf8(module));
  // These flags map the file for its resources only: none of its code runs and its imports are not
  // resolved.
  loaded.module.reset(::LoadLibraryExW(module.c_str(), nullptr,
                                       LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE));
  if (!loaded.module) throw std::runtime_error("cannot load " + utf8(module));
  Result<PayloadTree> tree = loadPayloadTree(loaded.module.get());
  if (!tree) throw std::runtime_error(tree.error().text);
  loaded.tree = std::move(*tree);
  return loaded;
}

HANDLE ownImage() {
  // Pinned on the first call and kept until the program ends, so the handle stays owned here and
  // callers must not close it. A failed pin is kept too, and throws on each later call.
  static const Result<SelfImage> self = pinSelfImage();
  if (!self) throw std::runtime_error(self.error().text);
  return self->file.get();
}

fs::path treeModule(const std::string& name) { return buildDir() / wide("tree_" + name + ".exe"); }

fs::path treeSource(const std::string& name) { return buildDir() / L"test-trees" / wide(name); }

fs::path samplePayload() { return buildDir() / L"sample-payload"; }

// The build passes the directory as the Unix path it is; Wine shows the
// Unix root as drive Z:.
fs::path programPayload() { return fs::path(L"Z:" + wide(TAVRIN_TEST_PAYLOAD_DIR)).make_preferred(); }


std::map<std::string, std::string> filesBelow(const fs::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) files[utf8(entry.path().lexically_relative(dir))] = readFile(entry.path());
  }
  return files;
}

std::set<std::string> directoriesBelow(const fs::path& dir) {
  std::set<std::string> dirs;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.is_directory()) dirs.insert(utf8(entry.path().lexically_relative(dir)));
  }
  return dirs;
}

std::vector<std::string> walkOrder(const PayloadTree& tree, const std::string& path) {
  std::vector<std::string> files;
  const Result<std::vector<PayloadEntry>> entries = listPayload(tree, path);
  if (!entries) throw std::runtime_error(entries.error().text);
  for (const PayloadEntry& entry : *entries) {
    const std::string child = path + "/" + entry.name;
    if (entry.directory) {
      for (std::string& file : walkOrder(tree, child)) files.push_back(std::move(file));
    } else {
      // Cuts by length without looking, so `path` must be "payload" or lie below it:
      // "payload/nested/inner/same.txt" becomes "nested\inner\same.txt". Directories add no entry
      // of their own, so an empty one leaves no trace.
      std::string relative = child.substr(std::string("payload/").size());
      for (char& c : relative) {
        if (c == '/') c = '\\';
      }
      files.push_back(relative);
    }
  }
  return files;
}

}  // namespace tavrin::test
