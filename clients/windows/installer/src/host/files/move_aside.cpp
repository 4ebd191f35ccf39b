#include "host/files/move_aside.h"

#include <windows.h>

#include <winternl.h>

#include <cstdint>

#include "base/paths.h"
#include "host/files/tree_walk.h"
#include "host/win/ntdll.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

constexpr NTSTATUS nameCollision = static_cast<NTSTATUS>(0xC0000035);  // STATUS_OBJECT_NAME_COLLISION

}  // namespace

std::wstring freshSuffix(std::wstring_view tag, unsigned attempt) {
  FILETIME now{};
  ::GetSystemTimePreciseAsFileTime(&now);
  std::uint64_t n = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  n ^= std::uint64_t{::GetCurrentProcessId()} << 40;
  n += attempt * 0x9E3779B97F4A7C15ull;
  std::wstring text = L".";
  text.append(tag).append(L"-");
  for (int shift = 60; shift >= 0; shift -= 4) text += L"0123456789abcdef"[(n >> shift) & 15];
  return text;
}

Result<std::string> moveAside(HANDLE entry, std::string_view path) {
  // Renaming needs DELETE on the entry itself; the same object, never
  // whatever bears its name now.
  Result<UniqueHandle> mover =
      reopenEntry(entry, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!mover) return std::move(mover).error();
  // The new name is given relative to the parent: the rename stays in it.
  const std::string parentPath = directoryPart(path);
  Result<UniqueFile> parent = openFolder(parentPath);
  if (!parent) return std::move(parent).error();
  const std::wstring leaf = wide(lastElement(path));

  for (unsigned attempt = 0;; ++attempt) {
    const std::wstring name = leaf + freshSuffix(L"aside", attempt);
    const NTSTATUS status = renameInFolder(mover->get(), parent->get(), name, false);
    if (status >= 0) return joinPath({parentPath, narrow(name)});
    // Someone holds that name already: another one.
    if (status != nameCollision || attempt >= 15) return ntError(status);
  }
}

}  // namespace tavrin
