#include "host/files/occupant.h"

#include <windows.h>

#include <winternl.h>

#include <bit>
#include <string>

#include "base/paths.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                              PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG,
                                              ULONG, ULONG, PVOID, ULONG);
using StatusToErrorFunction = ULONG(NTAPI*)(NTSTATUS);

}  // namespace

Result<UniqueHandle> occupy(HANDLE directory, std::string_view path) {
  const std::string file = joinPath({path, occupantName});
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto createFile =
      ntdll ? std::bit_cast<NtCreateFileFunction>(::GetProcAddress(ntdll, "NtCreateFile")) : nullptr;
  const auto statusToError =
      ntdll ? std::bit_cast<StatusToErrorFunction>(::GetProcAddress(ntdll, "RtlNtStatusToDosError"))
            : nullptr;
  if (!createFile || !statusToError) return fileError("write", file, windowsError(ERROR_PROC_NOT_FOUND));
  std::wstring name = wide(occupantName);
  const auto bytes = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  UNICODE_STRING text{bytes, bytes, name.data()};
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof(attributes);
  attributes.RootDirectory = directory;
  attributes.ObjectName = &text;
  IO_STATUS_BLOCK io{};
  UniqueHandle handle;
  const NTSTATUS status = createFile(
      handle.put(), DELETE | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_HIDDEN, 0,
      FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE | FILE_SYNCHRONOUS_IO_NONALERT,
      nullptr, 0);
  if (status < 0) {
    (void)handle.release();  // never set on failure
    return fileError("write", file, windowsError(statusToError(status)));
  }
  return handle;
}

}  // namespace tavrin
