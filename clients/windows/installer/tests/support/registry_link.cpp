/*
 * Creates a symbolic link in the registry and removes it again with its owner. The constructor
 * makes a key marked as a link and then stores the target in it; the destructor opens the link
 * itself and deletes it by handle. The root key is only borrowed and is not closed here.
 */
#include "support/registry_link.h"

#include <gtest/gtest.h>

#include <utility>

#include "host/win/handles.h"
#include "host/win/wide.h"

namespace tavrin::test {

RegistryLink::RegistryLink(HKEY root, std::wstring path, const std::wstring& target)
    : root_(root), path_(std::move(path)) {
  UniqueKey link;
  // Being volatile, the link does not outlast a restart even if the destructor never runs.
  const LSTATUS created = ::RegCreateKeyExW(
      root_, path_.c_str(), 0, nullptr, REG_OPTION_CREATE_LINK | REG_OPTION_VOLATILE,
      KEY_ALL_ACCESS | KEY_CREATE_LINK, nullptr, link.put(), nullptr);
  if (created != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot make the registry link " << narrow(path_) << ": " << created;
    return;
  }
  // The size leaves out the terminating null, as a link's target requires: nine characters make 18
  // bytes.
  EXPECT_EQ(::RegSetValueExW(link.get(), L"SymbolicLinkValue", 0, REG_LINK,
                             reinterpret_cast<const BYTE*>(target.data()),
                             static_cast<DWORD>(target.size() * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

RegistryLink::~RegistryLink() {
  using NtDeleteKey = LONG(WINAPI*)(HANDLE);
  const auto remove = reinterpret_cast<NtDeleteKey>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtDeleteKey")));
  UniqueKey link;
  // Without REG_OPTION_OPEN_LINK the open would follow the link and reach its target instead.
  if (remove != nullptr && ::RegOpenKeyExW(root_, path_.c_str(), REG_OPTION_OPEN_LINK, DELETE,
                                           link.put()) == ERROR_SUCCESS) {
    EXPECT_EQ(remove(link.get()), 0) << narrow(path_);
  }
}

}  // namespace tavrin::test
