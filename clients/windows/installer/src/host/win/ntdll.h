// The few ntdll entries the program calls directly: opens and renames
// relative to a folder's handle, which Win32 does not pass on as they are,
// and the loader's own comparison of mapped files.
#pragma once

#include <windows.h>
#include <winternl.h>

#include <string_view>

#include "base/error.h"

namespace tavrin {

struct Ntdll {
  using CreateFile = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                      PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  using SetInformationFile = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
  using AreMappedFilesTheSame = NTSTATUS(NTAPI*)(PVOID, PVOID);
  using StatusToError = ULONG(NTAPI*)(NTSTATUS);

  CreateFile createFile = nullptr;
  SetInformationFile setInformationFile = nullptr;
  AreMappedFilesTheSame areMappedFilesTheSame = nullptr;
  StatusToError statusToError = nullptr;
};

// ntdll is mapped into every process before any code of ours runs: it is
// looked up, never loaded, so no other file can stand in for it. An entry
// not found stays null.
const Ntdll& ntdll();

// The Windows error for a failed NT status.
Error ntError(NTSTATUS status);

// Gives the open `file` the name `name` in the folder open as `folder`
// (the rename stays in that folder, whatever its path now). Answers the NT
// status, so that a caller can tell a name taken already
// (STATUS_OBJECT_NAME_COLLISION) from other failures.
NTSTATUS renameInFolder(HANDLE file, HANDLE folder, std::wstring_view name, bool replace);

}  // namespace tavrin
