/*
 * Opens the running program's file by the path selfPath reports, then compares image mappings to
 * make sure that the process was loaded from it. The handle is opened before the check and kept in
 * the result, so the answer holds for as long as the result lives.
 */
#include "host/files/self_image.h"

#include <windows.h>
#include <winternl.h>


#include "host/files/files.h"
#include "host/win/ntdll.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
// Whatever cannot be checked counts as a different file: a missing ntdll function, a null module
// or a failed mapping gives false.
bool isLoadedImage(HMODULE image, HANDLE file) {
  const Ntdll::AreMappedFilesTheSame same = ntdll().areMappedFilesTheSame;
  if (!same || !image) return false;
  // Mapped as an image, as the loader maps it: the comparison holds only
  // between image views of one file.
  UniqueHandle mapping(::CreateFileMappingW(file, nullptr, PAGE_READONLY | SEC_IMAGE, 0, 0, nullptr));
  if (!mapping) return false;
  UniqueView view(::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view) return false;
  // The answer is an NTSTATUS, where 0 means the same file.
  return same(image, const_cast<void*>(view.get())) == 0;
}

Result<SelfImage> pinSelfImage(DWORD extraAccess) {
  Result<std::string> path = selfPath();
  if (!path) return std::move(path).error();
  Result<std::wstring> name = wideArgument(*path);
  if (!name) return fileError("open", *path, std::move(name).error());
  SelfImage self{UniqueFile(::CreateFileW(name->c_str(), GENERIC_READ | GENERIC_EXECUTE | extraAccess,
                                          FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr)),
                 std::move(*path)};
  if (!self.file) return fileError("open", self.path, lastError());
  if (!isLoadedImage(::GetModuleHandleW(nullptr), self.file.get()))
    return fileError("open", self.path, fail("not the file of the running program"));
  return self;
}

}  // namespace tavrin
