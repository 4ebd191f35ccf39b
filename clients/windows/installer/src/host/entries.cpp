#include "host/entries.h"

#include <windows.h>

#include <algorithm>

#include "host/handles.h"
#include "host/wide.h"
#include "host/win_error.h"

namespace tavrin {

Result<FileEntry> readEntry(std::string_view path) {
  auto w = wideArgument(path);
  if (!w) return fileError("open", path, std::move(w).error());
  // Attribute access only, so that no sharing mode of another opener is in
  // the way; backup semantics to open directories; the reparse point itself
  // rather than what it points to.
  UniqueFile file(::CreateFileW(w->c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return fileError("open", path, lastError());
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &info, sizeof(info)))
    return fileError("open", path, lastError());
  return FileEntry{info.FileAttributes, info.ReparseTag};
}

Listing listDirectory(std::string_view path) {
  Listing listing;
  auto pattern = wideArgument(std::string(path) + "\\*");
  if (!pattern) {
    listing.error = fileError("open", path, std::move(pattern).error());
    return listing;
  }
  WIN32_FIND_DATAW data;
  UniqueFind find(::FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &data,
                                     FindExSearchNameMatch, nullptr, 0));
  if (!find) {
    listing.error = fileError("open", path, lastError());
    return listing;
  }
  do {
    const std::wstring_view name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    // dwReserved0 is the reparse tag when the entry is a reparse point.
    listing.entries.push_back({narrow(name), {data.dwFileAttributes, data.dwReserved0}});
  } while (::FindNextFileW(find.get(), &data));
  if (const DWORD code = ::GetLastError(); code != ERROR_NO_MORE_FILES)
    listing.error = fileError("read", path, windowsError(code));
  std::ranges::sort(listing.entries, {}, &DirectoryEntry::name);
  return listing;
}

}  // namespace tavrin
