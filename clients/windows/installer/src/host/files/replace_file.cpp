#include "host/files/replace_file.h"

#include <winternl.h>

#include <string>

#include "base/paths.h"
#include "host/files/files.h"
#include "host/win/handles.h"
#include "host/win/ntdll.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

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
  const NTSTATUS status = renameInFolder(file, folder->get(), wide(lastElement(target)), true);
  if (status < 0) return ntError(status);
  return success();
}

}  // namespace

std::string replacementPath(std::string_view target) { return std::string(target) + ".new"; }

Result<Replacement> writeReplacement(HANDLE source, std::string_view sourcePath, std::string_view target) {
  const std::string temporary = replacementPath(target);
  const Result<std::wstring> w = wideArgument(temporary);
  if (!w) return fileError("open", temporary, w.error());
  // A file of that name left by an interrupted run is written over.
  Replacement replacement{UniqueFile(::CreateFileW(w->c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_ALWAYS,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr)),
                          temporary, std::string(target)};
  if (!replacement.file) return fileError("open", temporary, lastError());
  if (Status s = copyContents(source, sourcePath, replacement.file.get(), temporary); !s) {
    discard(replacement);
    return s.error();
  }
  if (!::FlushFileBuffers(replacement.file.get())) {
    const Error flushed = fileError("write", temporary, lastError());
    discard(replacement);
    return flushed;
  }
  return replacement;
}

Status putInPlace(Replacement& replacement) {
  if (Status s = renameOver(replacement.file.get(), replacement.target); !s) {
    discard(replacement);
    return fileError("open", replacement.target, s.error());
  }
  replacement.file.reset();
  return success();
}

void discard(Replacement& replacement) {
  if (!replacement.file) return;
  FILE_DISPOSITION_INFO info{TRUE};
  (void)::SetFileInformationByHandle(replacement.file.get(), FileDispositionInfo, &info, sizeof(info));
  replacement.file.reset();
}

Status replaceFileFrom(HANDLE source, std::string_view sourcePath, std::string_view target) {
  Result<Replacement> replacement = writeReplacement(source, sourcePath, target);
  if (!replacement) return std::move(replacement).error();
  return putInPlace(*replacement);
}

}  // namespace tavrin
