#include "host/files/replace_file.h"

#include <winternl.h>

#include <string>

#include "base/paths.h"
#include "host/files/files.h"
#include "host/files/remove.h"
#include "host/files/tree_walk.h"
#include "host/win/handles.h"
#include "host/win/ntdll.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

Status renameOver(HANDLE file, HANDLE folder, std::string_view target) {
  const NTSTATUS status = renameInFolder(file, folder, wide(lastElement(target)), true);
  if (status < 0) return ntError(status);
  return success();
}

// The temporary file, new, in `folder`: whatever bore its name before (left
// by an interrupted run, or put there) goes as itself first, so nothing is
// written through a link or into another name's file, and the new file has
// the folder's inherited rules and no one else's owner.
Result<UniqueHandle> createTemporary(HANDLE folder, std::string_view temporary) {
  const std::wstring name = wide(lastElement(temporary));
  if (Status s = removeNameInFolder(folder, name); !s) return std::move(s).error();
  return openInFolder(folder, name, GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                      FILE_NON_DIRECTORY_FILE, FILE_ATTRIBUTE_NORMAL);
}

void discard(HANDLE file) {
  FILE_DISPOSITION_INFO info{TRUE};
  (void)::SetFileInformationByHandle(file, FileDispositionInfo, &info, sizeof(info));
}

}  // namespace

std::string replacementPath(std::string_view target) { return std::string(target) + ".new"; }

Status replaceFileFrom(HANDLE source, std::string_view sourcePath, std::string_view target) {
  const std::string temporary = replacementPath(target);
  Result<UniqueFile> folder = openFolder(directoryPart(target));
  if (!folder) return fileError("open", temporary, std::move(folder).error());
  Result<UniqueHandle> file = createTemporary(folder->get(), temporary);
  if (!file) return fileError("open", temporary, std::move(file).error());
  if (Status s = copyContents(source, sourcePath, file->get(), temporary); !s) {
    discard(file->get());
    return s;
  }
  if (!::FlushFileBuffers(file->get())) {
    const Error flushed = fileError("write", temporary, lastError());
    discard(file->get());
    return flushed;
  }
  if (Status s = renameOver(file->get(), folder->get(), target); !s) {
    discard(file->get());
    return fileError("open", target, s.error());
  }
  return success();
}

}  // namespace tavrin
