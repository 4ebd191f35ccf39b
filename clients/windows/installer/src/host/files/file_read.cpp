/*
 * Opens files for reading and tells whether paths or handles, in either mix, name one file. Each
 * overload of sameFile turns its arguments into a FileIdentity and compares the two; a path gets
 * there through a short-lived handle of its own.
 */
#include "host/files/file_read.h"

#include <windows.h>

#include <optional>
#include <utility>

#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {

Result<UniqueFile> openForReading(std::string_view path) {
  Result<std::wstring> name = wideArgument(path);
  if (!name) return fileError("open", path, std::move(name).error());
  // Sharing only reading makes the open fail while someone holds the file for writing, and keeps
  // new writers out until the handle closes.
  UniqueFile file(::CreateFileW(name->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fileError("open", path, lastError());
  return file;
}

namespace {

struct FileIdentity {
  DWORD volume;
  DWORD indexHigh;
  DWORD indexLow;
  bool operator==(const FileIdentity&) const = default;
};

std::optional<FileIdentity> identity(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return std::nullopt;
  return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

// Opened for no data access, so that no other holder's sharing mode stands
// in the way.
std::optional<FileIdentity> identity(std::string_view path) {
  Result<std::wstring> name = wideArgument(path);
  if (!name) return std::nullopt;
  // Backup semantics let a directory be opened too. Links are followed, so a symbolic link and its
  // target count as the same file.
  UniqueFile file(::CreateFileW(name->c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  return identity(file.get());
}

}  // namespace

bool sameFile(std::string_view a, std::string_view b) {
  // An empty x must yield false here: two empty optionals would compare equal.
  const std::optional<FileIdentity> x = identity(a);
  return x && x == identity(b);
}

bool sameFile(HANDLE a, HANDLE b) {
  const std::optional<FileIdentity> x = identity(a);
  return x && x == identity(b);
}

bool sameFile(HANDLE a, std::string_view b) {
  const std::optional<FileIdentity> x = identity(a);
  return x && x == identity(b);
}

}  // namespace tavrin
