#include "host/files/tree_walk.h"

#include <winternl.h>

#include <algorithm>
#include <bit>
#include <optional>
#include <string>
#include <vector>

#include "host/files/file_read.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

using NtCreateFileFunction = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                              PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG,
                                              ULONG, ULONG, PVOID, ULONG);
using StatusToErrorFunction = ULONG(NTAPI*)(NTSTATUS);

struct Ntdll {
  NtCreateFileFunction createFile = nullptr;
  StatusToErrorFunction statusToError = nullptr;
};

// ntdll is mapped into every process before any code of ours runs: it is
// looked up, never loaded, so no other file can stand in for it.
const Ntdll& ntdll() {
  static const Ntdll functions = [] {
    Ntdll f;
    if (const HMODULE module = ::GetModuleHandleW(L"ntdll.dll")) {
      f.createFile = std::bit_cast<NtCreateFileFunction>(::GetProcAddress(module, "NtCreateFile"));
      f.statusToError =
          std::bit_cast<StatusToErrorFunction>(::GetProcAddress(module, "RtlNtStatusToDosError"));
    }
    return f;
  }();
  return functions;
}

constexpr ULONG shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// `name` relative to the directory `parent` (empty: `parent` itself), the
// entry itself if it is a reparse point.
Result<UniqueHandle> openRelative(HANDLE parent, std::wstring_view name, ACCESS_MASK access,
                                  ULONG share) {
  const Ntdll& nt = ntdll();
  if (!nt.createFile || !nt.statusToError) return windowsError(ERROR_PROC_NOT_FOUND);
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  if (bytes > 0xFFFE) return windowsError(ERROR_FILENAME_EXCED_RANGE);
  UNICODE_STRING text{static_cast<USHORT>(bytes), static_cast<USHORT>(bytes),
                      const_cast<PWSTR>(name.data())};
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof(attributes);
  attributes.RootDirectory = parent;
  attributes.ObjectName = &text;
  IO_STATUS_BLOCK io{};
  UniqueHandle handle;
  const NTSTATUS status = nt.createFile(
      handle.put(), access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, &attributes, &io, nullptr, 0,
      share, FILE_OPEN,
      FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT | FILE_SYNCHRONOUS_IO_NONALERT,
      nullptr, 0);
  if (status < 0) {
    (void)handle.release();  // never set on failure
    return windowsError(nt.statusToError(status));
  }
  return handle;
}

Result<UniqueHandle> openRoot(std::string_view path, const WalkAccess& how) {
  auto w = wideArgument(path);
  if (!w) return std::move(w).error();
  UniqueFile file(::CreateFileW(w->c_str(), how.access | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                how.share, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return lastError();
  return UniqueHandle(file.release());
}

struct Child {
  std::string name;    // UTF-8, for the order and the path text
  std::wstring exact;  // as the file system holds it, to open it by
};

struct Listing {
  std::vector<Child> children;  // sorted by `name`, "." and ".." left out
  std::optional<Error> error;
};

Listing list(HANDLE directory) {
  Listing listing;
  // Entries are 8-byte aligned records; 64 KiB takes hundreds per call.
  std::vector<LONGLONG> buffer(8192);
  const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(LONGLONG));
  while (::GetFileInformationByHandleEx(directory, FileIdBothDirectoryInfo, buffer.data(), size)) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffer.data());
    for (DWORD offset = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(bytes + offset);
      const std::wstring_view name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") listing.children.push_back({narrow(name), std::wstring(name)});
      if (info->NextEntryOffset == 0) break;
      offset += info->NextEntryOffset;
    }
  }
  if (const DWORD code = ::GetLastError(); code != ERROR_NO_MORE_FILES)
    listing.error = windowsError(code);
  std::ranges::sort(listing.children, {}, &Child::name);
  return listing;
}

struct Walk {
  const WalkAccess& how;
  const WalkVisitor& visit;
};

Status visitEntry(const Walk& walk, HANDLE handle, const std::string& path, int depth);

Status visitChildren(const Walk& walk, const WalkEntry& directory) {
  auto lister = openRelative(directory.handle, {}, FILE_LIST_DIRECTORY, shareAll);
  if (!lister) return walk.visit.failed(directory.path, lister.error());
  Listing listing = list(lister->get());
  if (listing.error) {
    if (Status s = walk.visit.failed(directory.path, *listing.error); !s) return s;
  }
  if (walk.visit.listed) walk.visit.listed(directory);
  for (const Child& child : listing.children) {
    const std::string path = std::string(directory.path) + '\\' + child.name;
    auto handle = openRelative(directory.handle, child.exact, walk.how.access, walk.how.share);
    Status s = handle ? visitEntry(walk, handle->get(), path, directory.depth + 1)
                      : walk.visit.failed(path, handle.error());
    if (!s) return s;
  }
  return success();
}

Status visitEntry(const Walk& walk, HANDLE handle, const std::string& path, int depth) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof(info)))
    return walk.visit.failed(path, lastError());
  const WalkEntry entry{handle, path, {info.FileAttributes, info.ReparseTag}, depth};
  Result<Descent> descent = walk.visit.before(entry);
  if (!descent) return std::move(descent).error();
  if (*descent == Descent::enter && kindOf(entry.entry) == EntryKind::directory) {
    if (Status s = visitChildren(walk, entry); !s) return s;
  }
  return walk.visit.after(entry);
}

}  // namespace

Status walkTree(std::string_view root, const WalkAccess& how, const WalkVisitor& visit) {
  const std::string path(root);
  auto handle = openRoot(path, how);
  if (!handle) return visit.failed(path, handle.error());
  return visitEntry(Walk{how, visit}, handle->get(), path, 0);
}

Result<UniqueHandle> reopenEntry(HANDLE entry, ACCESS_MASK access, ULONG share) {
  auto again = openRelative(entry, {}, access, share);
  // Windows opens the object itself; Wine opens whatever bears the name the
  // handle was opened by. Never hand over another entry.
  if (again && !sameFile(entry, again->get())) return fail("another entry has taken its name");
  return again;
}

}  // namespace tavrin
