#include "host/files/replace_file.h"

#include <winternl.h>

#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "base/paths.h"
#include "host/files/files.h"
#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

using SetInformationFunction = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG,
                                                FILE_INFORMATION_CLASS);
using StatusToErrorFunction = ULONG(NTAPI*)(NTSTATUS);
constexpr auto fileRenameInformation = static_cast<FILE_INFORMATION_CLASS>(10);

// The folder `file` lies in, for renaming it there by name.
Result<UniqueFile> openFolder(std::string_view path) {
  const Result<std::wstring> w = wideArgument(path);
  if (!w) return w.error();
  UniqueFile folder(::CreateFileW(w->c_str(), FILE_TRAVERSE | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return lastError();
  return folder;
}

Status renameOver(HANDLE file, std::string_view target) {
  Result<UniqueFile> folder = openFolder(directoryPart(target));
  if (!folder) return std::move(folder).error();
  const std::wstring w = wide(lastElement(target));
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + w.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = folder->get();
  info->FileNameLength = static_cast<DWORD>(w.size() * sizeof(wchar_t));
  std::memcpy(info->FileName, w.data(), w.size() * sizeof(wchar_t));
  // Straight to ntdll: the name is relative to the folder's handle, which
  // SetFileInformationByHandle would not pass on as it is everywhere.
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  const auto setInformation = ntdll ? std::bit_cast<SetInformationFunction>(
                                          ::GetProcAddress(ntdll, "NtSetInformationFile"))
                                    : nullptr;
  const auto statusToError = ntdll ? std::bit_cast<StatusToErrorFunction>(
                                         ::GetProcAddress(ntdll, "RtlNtStatusToDosError"))
                                   : nullptr;
  if (!setInformation || !statusToError) return windowsError(ERROR_PROC_NOT_FOUND);
  IO_STATUS_BLOCK io{};
  const NTSTATUS status = setInformation(file, &io, info, static_cast<ULONG>(buffer.size()),
                                         fileRenameInformation);
  if (status < 0) return windowsError(statusToError(status));
  return success();
}

void discard(HANDLE file) {
  FILE_DISPOSITION_INFO info{TRUE};
  (void)::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof(info));
}

}  // namespace

std::string replacementPath(std::string_view target) { return std::string(target) + ".new"; }

Status replaceFileFrom(HANDLE source, std::string_view sourcePath, std::string_view target) {
  const std::string temporary = replacementPath(target);
  const Result<std::wstring> w = wideArgument(temporary);
  if (!w) return fileError("open", temporary, w.error());
  // A file of that name left by an interrupted run is written over.
  UniqueFile file(::CreateFileW(w->c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fileError("open", temporary, lastError());
  if (Status s = copyContents(source, sourcePath, file.get(), temporary); !s) {
    discard(file.get());
    return s;
  }
  if (!::FlushFileBuffers(file.get())) {
    const Error flushed = fileError("write", temporary, lastError());
    discard(file.get());
    return flushed;
  }
  if (Status s = renameOver(file.get(), target); !s) {
    discard(file.get());
    return fileError("open", target, s.error());
  }
  return success();
}

}  // namespace tavrin
