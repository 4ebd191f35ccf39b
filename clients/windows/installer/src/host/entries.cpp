#include "host/entries.h"

#include <windows.h>

#include "host/handles.h"
#include "host/wide.h"
#include "host/win_error.h"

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

Result<UniqueFile> holdDirectory(std::string_view path) {
  // Listing access takes part in sharing (attribute access alone does not),
  // and without FILE_SHARE_DELETE nobody can open the entry to rename or
  // delete it while the handle is open.
  auto file = openEntry(path, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (!file) return std::move(file).error();
  auto entry = entryOf(path, file->get());
  if (!entry) return std::move(entry).error();
  if (!isDirectory(*entry)) {
    const bool link = (entry->attributes & attributeReparsePoint) != 0 &&
                      (entry->reparseTag & reparseTagNameSurrogate) != 0;
    return fileError("open", path, fail(link ? "a link, not a directory" : "not a directory"));
  }
  return file;
}

}  // namespace tavrin
