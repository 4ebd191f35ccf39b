#include "host/files/occupant.h"

#include <windows.h>

#include <winternl.h>

#include <string>

#include "base/paths.h"
#include "host/win/ntdll.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {

Result<UniqueHandle> occupy(HANDLE directory, std::string_view path) {
  const std::string file = joinPath({path, occupantName});
  const Ntdll& nt = ntdll();
  if (!nt.createFile) return fileError("write", file, windowsError(ERROR_PROC_NOT_FOUND));
  std::wstring name = wide(occupantName);
  const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  UNICODE_STRING text{bytes, bytes, name.data()};
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof(attributes);
  attributes.RootDirectory = directory;
  attributes.ObjectName = &text;
  IO_STATUS_BLOCK io{};
  UniqueHandle handle;
  const NTSTATUS status = nt.createFile(
      handle.put(), DELETE | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_HIDDEN, 0,
      FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE | FILE_SYNCHRONOUS_IO_NONALERT,
      nullptr, 0);
  if (status < 0) {
    (void)handle.release();  // never set on failure
    return fileError("write", file, ntError(status));
  }
  return handle;
}

}  // namespace tavrin
