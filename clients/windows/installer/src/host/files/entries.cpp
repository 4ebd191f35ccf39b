#include "host/files/entries.h"

#include <windows.h>

#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <vector>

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

Result<std::string> linkTarget(HANDLE link) {
  // The header of a symbolic link's or a mount point's reparse data, as
  // Windows lays it out (ntifs.h); the names follow, a symbolic link's
  // after one more field of flags.
  struct Header {
    ULONG tag;
    USHORT dataLength, reserved;
    USHORT substituteOffset, substituteLength, printOffset, printLength;
  };
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD size = 0;
  if (!::DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                         static_cast<DWORD>(buffer.size()), &size, nullptr))
    return lastError();
  Header header{};
  if (size < sizeof(header)) return windowsError(ERROR_INVALID_REPARSE_DATA);
  std::memcpy(&header, buffer.data(), sizeof(header));
  std::size_t names = sizeof(header);
  if (header.tag == IO_REPARSE_TAG_SYMLINK) names += sizeof(ULONG);
  else if (header.tag != IO_REPARSE_TAG_MOUNT_POINT) {
    char tag[32];
    std::snprintf(tag, sizeof(tag), "tag 0x%08lx", static_cast<unsigned long>(header.tag));
    return std::string(tag);
  }
  // The name shown to people, else the one the system resolves.
  const bool printed = header.printLength != 0;
  const std::size_t offset = names + (printed ? header.printOffset : header.substituteOffset);
  const std::size_t length = printed ? header.printLength : header.substituteLength;
  if (offset + length > size) return windowsError(ERROR_INVALID_REPARSE_DATA);
  std::wstring name(length / sizeof(wchar_t), L'\0');
  std::memcpy(name.data(), buffer.data() + offset, name.size() * sizeof(wchar_t));
  return narrow(name);
}

Result<std::uint32_t> namesOf(HANDLE file) {
  FILE_STANDARD_INFO info{};
  if (!::GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof(info)))
    return lastError();
  return static_cast<std::uint32_t>(info.NumberOfLinks);
}

}  // namespace tavrin
