/*
 * Replaces a file's content by way of a temporary file beside it, renamed over the target through
 * the handle it was written with. writeReplacement fills a Replacement, which then goes to
 * putInPlace or to discard; a set file handle in it means that the temporary file still awaits one
 * of the two. Creation and rename work relative to one folder handle, so both stay in that
 * directory whatever its path comes to name.
 */
#include "host/files/replace_file.h"

#include <winternl.h>

#include <string>
#include <utility>

#include "base/paths.h"
#include "host/files/files.h"
#include "host/files/remove.h"
#include "host/files/tree_walk.h"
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
  // FILE_CREATE fails if the name is taken again after the removal, instead of opening that other
  // file. DELETE is asked for now because the later rename and discard both go through this
  // handle.
  return openInFolder(folder, name, GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                      FILE_NON_DIRECTORY_FILE, FILE_ATTRIBUTE_NORMAL);
}

}  // namespace

std::string replacementPath(std::string_view target) { return std::string(target) + ".new"; }

Result<Replacement> writeReplacement(HANDLE source, std::string_view sourcePath, std::string_view target) {
  Replacement replacement{{}, {}, replacementPath(target), std::string(target)};
  Result<UniqueFile> folder = openFolder(directoryPart(target));
  if (!folder) return fileError("open", replacement.temporary, std::move(folder).error());
  replacement.folder = std::move(*folder);
  Result<UniqueHandle> file = createTemporary(replacement.folder.get(), replacement.temporary);
  if (!file) return fileError("open", replacement.temporary, std::move(file).error());
  replacement.file = std::move(*file);
  if (Status s = copyContents(source, sourcePath, replacement.file.get(), replacement.temporary); !s) {
    discard(replacement);
    return std::move(s).error();
  }
  // Flushed before the rename: otherwise a power cut could leave the target's name on data that
  // never reached the disk.
  if (!::FlushFileBuffers(replacement.file.get())) {
    // Read before discard, whose own system calls could change the last error.
    const Error flushed = fileError("write", replacement.temporary, lastError());
    discard(replacement);
    return flushed;
  }
  return replacement;
}

Status putInPlace(Replacement& replacement) {
  if (Status s = renameOver(replacement.file.get(), replacement.folder.get(), replacement.target); !s) {
    discard(replacement);
    return fileError("open", replacement.target, s.error());
  }
  replacement.file.reset();
  return success();
}

// Does nothing once the file handle is gone, so a call after putInPlace cannot delete the new
// target. The disposition only marks the file; closing the handle deletes it.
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
