// Real trees for the walk and removal tests, made and read through verbatim
// (\\?\) paths, so that names Win32 path parsing would rewrite ("x.", "y ")
// and paths longer than MAX_PATH are made and seen as they are.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.h"

namespace tavrin::test {

// A fresh temporary directory like TempDir, emptied through verbatim paths
// first: std::filesystem cannot remove what those names hold.
class TreeDir {
 public:
  TreeDir() = default;
  ~TreeDir();
  TreeDir(const TreeDir&) = delete;
  TreeDir& operator=(const TreeDir&) = delete;
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

// Removes everything below `root` and `root` itself, read-only files too.
void erase(const std::filesystem::path& root);

// `relative` below `base` as a file holding `bytes`, every directory on the
// way (`base` included) made as needed. A name ending in a backslash makes
// a directory.
void make(const std::filesystem::path& base, std::wstring_view relative,
          std::string_view bytes = "x");

bool exists(const std::filesystem::path& path);

// What the file holds, as bytes; empty when it cannot be read.
std::string contents(const std::filesystem::path& path);

// Every entry below `root`, relative to it, in byte order of the UTF-16
// names; a directory ends in a backslash.
std::vector<std::wstring> entriesBelow(const std::filesystem::path& root);

// The path as UTF-8, the form the code under test takes.
std::string utf8(const std::filesystem::path& path);

}  // namespace tavrin::test
