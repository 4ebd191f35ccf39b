#include "host/files/tree_walk.h"

#include <winternl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "host/files/file_read.h"
#include "host/win/ntdll.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

constexpr ULONG shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// `name` relative to the directory `parent` (empty: `parent` itself), the
// entry itself if it is a reparse point.
Result<UniqueHandle> openRelative(HANDLE parent, std::wstring_view name, ACCESS_MASK access,
                                  ULONG share) {
  return openInFolder(parent, name, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, share, FILE_OPEN,
                      FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT);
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

Listing listDirectory(HANDLE directory) {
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

// One directory being walked: the entry itself, held open until everything
// below it is done, and what its listing held. Only its own name is kept:
// the path down to it lives in the levels above.
struct Level {
  UniqueHandle handle;
  std::string name;
  FileEntry entry;
  int depth;
  std::vector<Child> children;
  std::size_t next = 0;
};

std::size_t heldBytes(const Level& level) {
  std::size_t bytes = level.name.size();
  for (const Child& child : level.children)
    bytes += child.name.size() + child.exact.size() * sizeof(wchar_t);
  return bytes;
}

}  // namespace

// The walk keeps its own stack of open directories, one per level, rather
// than recursing: no nesting depth can exhaust the thread's stack.
class TreeWalk {
 public:
  TreeWalk(const WalkAccess& how, const WalkVisitor& visit) : how_(how), visit_(visit) {}

  Status run(UniqueHandle root, std::string path) {
    if (Status s = visit(std::move(root), std::move(path), 0); !s) return s;
    while (!levels_.empty()) {
      Level& level = levels_.back();
      if (level.next == level.children.size()) {
        const Level done = std::move(level);
        levels_.pop_back();
        if (Status s = visit_.after(entryOf(done)); !s) return s;
        continue;
      }
      const Child& child = level.children[level.next++];
      auto handle = openRelative(level.handle.get(), child.exact, how_.access, how_.share);
      Status s = handle ? visit(std::move(*handle), child.name, level.depth + 1)
                        : visit_.failed(pathTo(level.depth + 1, child.name), handle.error());
      if (!s) return s;
    }
    return success();
  }

  // The levels above `depth` are the open ones: the root's path, then one
  // name per level.
  std::string pathTo(int depth, std::string_view name) const {
    std::string path;
    for (int i = 0; i < depth; ++i) (path += levels_[i].name) += '\\';
    return path += name;
  }

  std::vector<std::size_t> heldAbove(int depth) const {
    std::vector<std::size_t> bytes;
    for (int i = 0; i < depth; ++i) bytes.push_back(heldBytes(levels_[i]));
    return bytes;
  }

 private:
  WalkEntry entryOf(const Level& level) const {
    return {level.handle.get(), level.entry, level.depth, level.name, this};
  }

  // Hands the entry to `before`; a directory to enter is listed and becomes
  // the next level, anything else is done at once.
  Status visit(UniqueHandle handle, std::string name, int depth) {
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &info, sizeof(info)))
      return visit_.failed(pathTo(depth, name), lastError());
    Level level{std::move(handle), std::move(name), {info.FileAttributes, info.ReparseTag}, depth, {}};
    Result<Descent> descent = visit_.before(entryOf(level));
    if (!descent) return std::move(descent).error();
    if (*descent != Descent::enter || kindOf(level.entry) != EntryKind::directory)
      return visit_.after(entryOf(level));
    if (Status s = list(level); !s) return s;
    levels_.push_back(std::move(level));
    return success();
  }

  Status list(Level& level) {
    auto lister = openRelative(level.handle.get(), {}, FILE_LIST_DIRECTORY, shareAll);
    if (!lister) return visit_.failed(pathTo(level.depth, level.name), lister.error());
    Listing listing = listDirectory(lister->get());
    lister->reset();
    if (listing.error) {
      if (Status s = visit_.failed(pathTo(level.depth, level.name), *listing.error); !s) return s;
    }
    level.children = std::move(listing.children);
    if (visit_.listed) visit_.listed(entryOf(level));
    return success();
  }

  const WalkAccess& how_;
  const WalkVisitor& visit_;
  std::vector<Level> levels_;
};

std::string WalkEntry::path() const { return walk->pathTo(depth, name); }

std::vector<std::size_t> WalkEntry::heldNameBytes() const { return walk->heldAbove(depth); }

Status walkTree(std::string_view root, const WalkAccess& how, const WalkVisitor& visit) {
  std::string path(root);
  auto handle = openRoot(path, how);
  if (!handle) return visit.failed(path, handle.error());
  return TreeWalk(how, visit).run(std::move(*handle), std::move(path));
}

Result<UniqueHandle> openInFolder(HANDLE folder, std::wstring_view name, ACCESS_MASK access,
                                  ULONG share, ULONG disposition, ULONG options, ULONG attributes) {
  const Ntdll& nt = ntdll();
  if (!nt.createFile) return windowsError(ERROR_PROC_NOT_FOUND);
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  if (bytes > 0xFFFE) return windowsError(ERROR_FILENAME_EXCED_RANGE);
  UNICODE_STRING text{static_cast<USHORT>(bytes), static_cast<USHORT>(bytes),
                      const_cast<PWSTR>(name.data())};
  OBJECT_ATTRIBUTES objectAttributes{};
  objectAttributes.Length = sizeof(objectAttributes);
  objectAttributes.RootDirectory = folder;
  objectAttributes.ObjectName = &text;
  IO_STATUS_BLOCK io{};
  UniqueHandle handle;
  const NTSTATUS status =
      nt.createFile(handle.put(), access | SYNCHRONIZE, &objectAttributes, &io, nullptr, attributes,
                    share, disposition, options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (status < 0) {
    (void)handle.release();  // never set on failure
    return ntError(status);
  }
  return handle;
}

Result<UniqueFile> openFolder(std::string_view path) {
  const Result<std::wstring> w = wideArgument(path);
  if (!w) return w.error();
  UniqueFile folder(::CreateFileW(w->c_str(), FILE_TRAVERSE | SYNCHRONIZE, shareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder) return lastError();
  return folder;
}

Status walkTreeFrom(HANDLE root, std::string_view path, const WalkAccess& how,
                    const WalkVisitor& visit) {
  auto handle = reopenEntry(root, how.access, how.share);
  if (!handle) return visit.failed(path, handle.error());
  return TreeWalk(how, visit).run(std::move(*handle), std::string(path));
}

Result<UniqueHandle> reopenEntry(HANDLE entry, ACCESS_MASK access, ULONG share) {
  auto again = openRelative(entry, {}, access, share);
  // Windows opens the object itself; Wine opens whatever bears the name the
  // handle was opened by. Never hand over another entry.
  if (again && !sameFile(entry, again->get())) return fail("another entry has taken its name");
  return again;
}

}  // namespace tavrin
