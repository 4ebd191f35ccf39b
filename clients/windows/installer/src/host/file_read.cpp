/*
 * Loads a whole file into a string, and decides whether two paths or two handles lead to one file.
 * Loading sizes the string from the open handle and fills it piece by piece, and a failure names
 * the step and the path. Comparing reduces each side to a volume serial number and file index; a
 * path is first opened, then handed to the handle form.
 */
#include "host/file_read.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "host/handles.h"
#include "host/wide.h"
#include "host/win_error.h"

namespace tavrin {

Result<std::string> readWholeFile(std::string_view path) {
  Result<std::wstring> name = wideArgument(path);
  if (!name) return fileError("open", path, std::move(name).error());
  UniqueFile file(::CreateFileW(name->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return fileError("open", path, lastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return fileError("read", path, lastError());
  std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t done = 0;
  // ReadFile counts in a DWORD, so one call asks for at most 1 GiB: 2.5 GiB takes at least three
  // calls. An empty file skips the loop.
  while (done < bytes.size()) {
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file.get(), bytes.data() + done, want, &got, nullptr)) {
      return fileError("read", path, lastError());
    }
    if (got == 0) break;  // the file shrank while it was read
    done += got;
  }
  // Drops the zero filler that no read reached.
  bytes.resize(done);
  return bytes;
}

namespace {

// An index is unique only within its volume, so both are compared.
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
  UniqueFile file(::CreateFileW(name->c_str(), 0,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) return std::nullopt;
  return identity(file.get());
}

}  // namespace

bool sameFile(std::string_view a, std::string_view b) {
  const std::optional<FileIdentity> x = identity(a);
  // Without the test of x, two failed lookups would compare equal as empty optionals.
  return x && x == identity(b);
}

bool sameFile(HANDLE a, HANDLE b) {
  const std::optional<FileIdentity> x = identity(a);
  return x && x == identity(b);
}

}  // namespace tavrin
