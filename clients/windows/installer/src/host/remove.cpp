#include "host/remove.h"

#include <windows.h>

#include <optional>
#include <string>

#include "host/entries.h"
#include "host/wide.h"
#include "host/win_error.h"

namespace tavrin {
namespace {

Error removeError(std::string_view path, Error cause) {
  return fileError("remove", path, std::move(cause));
}

// Removes `path` after everything below it, as far as possible; the first
// error that is not a vanished entry lands in `first`.
void removeAll(const std::string& path, const FileEntry& entry, std::optional<Error>& first) {
  const auto keep = [&first](Error e) {
    if (!first && !isNotFound(e)) first = std::move(e);
  };
  if (isDirectory(entry)) {
    Listing listing = listDirectory(path);
    if (listing.error) keep(std::move(*listing.error));
    for (const DirectoryEntry& e : listing.entries) removeAll(path + '\\' + e.name, e.entry, first);
  }
  if (Status s = removeEntry(path); !s) keep(std::move(s).error());
}

}  // namespace

Status removeEntry(std::string_view path) {
  auto w = wideArgument(path);
  if (!w) return removeError(path, std::move(w).error());
  if (::DeleteFileW(w->c_str())) return success();
  const DWORD deleteCode = ::GetLastError();
  // Removes an empty directory, and a directory link itself, never its target.
  if (::RemoveDirectoryW(w->c_str())) return success();
  const DWORD directoryCode = ::GetLastError();
  if (deleteCode == directoryCode) return removeError(path, windowsError(deleteCode));

  const DWORD attributes = ::GetFileAttributesW(w->c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return removeError(path, lastError());
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return removeError(path, windowsError(directoryCode));
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    // No attribute at all would read as "leave unchanged".
    const DWORD rest = attributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    if (::SetFileAttributesW(w->c_str(), rest != 0 ? rest : FILE_ATTRIBUTE_NORMAL)) {
      if (::DeleteFileW(w->c_str())) return success();
      return removeError(path, lastError());
    }
  }
  return removeError(path, windowsError(deleteCode));
}

Status removeTree(std::string_view path) {
  auto entry = readEntry(path);
  if (!entry) {
    if (isNotFound(entry.error())) return success();
    return std::move(entry).error();
  }
  std::optional<Error> first;
  removeAll(std::string(path), *entry, first);
  if (first) return std::move(*first);
  return success();
}

}  // namespace tavrin
