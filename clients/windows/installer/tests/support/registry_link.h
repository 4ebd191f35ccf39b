// A registry link: a key that stands for another. Made to lead nowhere, it
// is an obstacle that Wine, too, really has: opening it finds nothing, yet
// it stays, so its parent cannot be deleted, and a key cannot be created
// through it when the key it leads to has no parent.
#pragma once

#include <windows.h>

#include <string>

namespace tavrin::test {

class RegistryLink {
 public:
  // `target` is a native registry path ("\Registry\Machine\Software\...").
  RegistryLink(HKEY root, std::wstring path, const std::wstring& target);
  // The link itself goes, through a handle of its own that the link does
  // not redirect.
  ~RegistryLink();
  RegistryLink(const RegistryLink&) = delete;
  RegistryLink& operator=(const RegistryLink&) = delete;

 private:
  HKEY root_;
  std::wstring path_;
};

}  // namespace tavrin::test
