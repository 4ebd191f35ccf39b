// The swap an attacker would make with a junction, as far as Wine allows:
// once a folder of the tree has been listed, it is moved aside and another
// folder, holding files of the same names and one more, takes its name.
#pragma once

#include <filesystem>

#include "host/files/tree_walk.h"

namespace tavrin::test {

class FolderSwap {
 public:
  // Makes `folder` with f1 and f2 (each holding "tree"), and beside the
  // tree's root another folder with f1, f2 and keep ("elsewhere").
  FolderSwap(const std::filesystem::path& root, const std::filesystem::path& folder);

  // For the walk: makes the swap when `folder` has been listed.
  WalkHook whenListed() const;

  // Whether what took the folder's name holds exactly its three files,
  // each still holding "elsewhere".
  bool othersUntouched() const;

 private:
  std::filesystem::path folder_, aside_, other_;
};

}  // namespace tavrin::test
