// What the payload tests share: trees carried by other modules and
// snapshots of directories on disk.
#pragma once

#include <windows.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "host/win/handles.h"
#include "install/payload_tree.h"

namespace tavrin::test {

// The tree of a module loaded as an image resource, kept loaded as long as
// the tree is used (members are released in reverse order), and the
// module's file, which an extraction reads.
struct LoadedTree {
  UniqueFile file;
  UniqueModule module;
  PayloadTree tree;
};
LoadedTree loadTree(const std::filesystem::path& module);

// This test program's own file, held as the setup program holds its own,
// for extracting the tree it carries.
HANDLE ownImage();

// The module with the test tree `name` and the directory it was made from.
std::filesystem::path treeModule(const std::string& name);
std::filesystem::path treeSource(const std::string& name);

// The directory that the build makes the sample payload in; this test
// program carries that tree as its own.
std::filesystem::path samplePayload();

// The directory whose tree the built setup program carries.
std::filesystem::path programPayload();

// Every file below `dir`: its path relative to `dir` (backslashes) and its
// bytes; and every directory below `dir`.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& dir);
std::set<std::string> directoriesBelow(const std::filesystem::path& dir);

// The files of a tree in the order of a depth-first walk in list order, as
// paths relative to the top (backslashes).
std::vector<std::string> walkOrder(const PayloadTree& tree, const std::string& path = "payload");

std::string utf8(const std::filesystem::path& path);

}  // namespace tavrin::test
