/*
 * Calls ntdll functions through pointers that are looked up once and then shared by the whole
 * process. The table fills itself on first use, and each user tests the pointers it needs before
 * calling them. A rename packs its target name into a variable-length buffer behind a fixed header
 * and hands back the raw status, which ntError can turn into an error value.
 */
#include "host/win/ntdll.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "host/win/win_error.h"

namespace tavrin {
namespace {

constexpr ULONG fileRenameInformation = 10;
constexpr NTSTATUS procedureNotFound = static_cast<NTSTATUS>(0xC000007A);  // STATUS_PROCEDURE_NOT_FOUND

// FILE_RENAME_INFORMATION, which the user-mode headers leave out.
struct RenameInformation {
  BOOLEAN replaceIfExists;
  HANDLE rootDirectory;
  ULONG fileNameLength;
  // The name starts here and runs on past the struct: in a 64-bit build at offset 20, while sizeof
  // is 24 because of padding.
  WCHAR fileName[1];
};

template <class Function>
Function entry(HMODULE module, const char* name) {
  return module ? std::bit_cast<Function>(::GetProcAddress(module, name)) : nullptr;
}

}  // namespace

const Ntdll& ntdll() {
  // Initialised once, even when several threads make the first call together.
  static const Ntdll functions = [] {
    const HMODULE module = ::GetModuleHandleW(L"ntdll.dll");
    Ntdll f;
    f.createFile = entry<Ntdll::CreateFile>(module, "NtCreateFile");
    f.setInformationFile = entry<Ntdll::SetInformationFile>(module, "NtSetInformationFile");
    f.areMappedFilesTheSame = entry<Ntdll::AreMappedFilesTheSame>(module, "NtAreMappedFilesTheSame");
    f.statusToError = entry<Ntdll::StatusToError>(module, "RtlNtStatusToDosError");
    return f;
  }();
  return functions;
}

Error ntError(NTSTATUS status) {
  const Ntdll& nt = ntdll();
  return windowsError(nt.statusToError ? nt.statusToError(status) : ERROR_PROC_NOT_FOUND);
}

NTSTATUS renameInFolder(HANDLE file, HANDLE folder, std::wstring_view name, bool replace) {
  const Ntdll& nt = ntdll();
  // Without statusToError, ntError would give every failed rename as ERROR_PROC_NOT_FOUND, so
  // nothing is renamed then.
  if (!nt.setInformationFile || !nt.statusToError) return procedureNotFound;
  // In bytes and without a NUL: "a.txt" gives 10, and so a buffer of 20 + 10 = 30 bytes.
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<std::byte> buffer(offsetof(RenameInformation, fileName) + bytes);
  const RenameInformation info{static_cast<BOOLEAN>(replace), folder, static_cast<ULONG>(bytes), {}};
  // Only the header up to fileName is copied; sizeof info would overrun the 20-byte buffer of an
  // empty name.
  std::memcpy(buffer.data(), &info, offsetof(RenameInformation, fileName));
  std::memcpy(buffer.data() + offsetof(RenameInformation, fileName), name.data(), bytes);
  IO_STATUS_BLOCK io{};
  return nt.setInformationFile(file, &io, buffer.data(), static_cast<ULONG>(buffer.size()),
                               fileRenameInformation);
}

}  // namespace tavrin
