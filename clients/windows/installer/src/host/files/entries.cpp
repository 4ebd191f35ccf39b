#include "host/files/entries.h"

#include <windows.h>

#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {

namespace {

// Backup semantics to open directories; the reparse point itself rather
// than what it points to.
Result<UniqueFile> openEntry(std::string_view path, DWORD access, DWORD share) {
  auto w = wideArgument(path);
  if (!w) return fileError("open", path, std::move(w).error());
  UniqueFile file(::CreateFileW(w->c_str(), access, share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return fileError("open", path, lastError());
  return file;
}

Result<FileEntry> entryOf(std::string_view path, HANDLE file) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(file, FileAttributeTagInfo, &info, sizeof(info)))
    return fileError("open", path, lastError());
  return FileEntry{info.FileAttributes, info.ReparseTag};
}

}  // namespace

Result<UniqueFile> holdDirectory(std::string_view path, DWORD access) {
  // Listing access takes part in sharing (attribute, owner and rule access
  // do not); sharing only reading keeps out every opener for writing or
  // deleting, and opening fails while one is already in.
  auto file = openEntry(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | access, FILE_SHARE_READ);
  if (!file) return std::move(file).error();
  if (Status s = checkHeldDirectory(file->get(), path); !s) return std::move(s).error();
  return file;
}

Status checkHeldDirectory(HANDLE hold, std::string_view path) {
  auto entry = entryOf(path, hold);
  if (!entry) return std::move(entry).error();
  const EntryKind kind = kindOf(*entry);
  if (kind == EntryKind::directory) return success();
  if (kind == EntryKind::link) return fileError("open", path, fail("a link, not a directory"));
  return fileError("mkdir", path, fail("not a directory"));
}

}  // namespace tavrin
