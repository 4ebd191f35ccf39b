#include "removal/install_directory.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "base/case_fold.h"
#include "base/install_root.h"
#include "base/layout.h"
#include "base/paths.h"
#include "host/files/absolute_path.h"
#include "host/files/files.h"
#include "host/files/file_read.h"
#include "host/files/move_aside.h"
#include "host/files/remove.h"
#include "host/files/self_image.h"
#include "host/win/ntdll.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "removal/install_walk.h"

namespace tavrin {
namespace {

// Decided through each pass's own handle of the install directory, so that
// nothing can put a link in its place after the check. A link there is
// never entered, and a symbolic link is not removed either.
Result<Descent> rootDescent(const WalkEntry& entry) {
  switch (installRootAction(entry.entry)) {
    case InstallRootAction::refuse:
      return fail("refusing to uninstall through a directory link");
    case InstallRootAction::enter:
      return Descent::enter;
    case InstallRootAction::removeItself:
      break;
  }
  return Descent::skip;
}

// The path Windows reports for the file it has open.
Result<std::wstring> finalPath(HANDLE file) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(file, buffer.data(),
                                                static_cast<DWORD>(buffer.size()), 0);
    if (n == 0) return lastError();
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n);
  }
}

// The running program's own file, renamed through its pin to a name of its
// own in its folder and scheduled for deletion at the next restart under
// that name: an install before the restart puts a new copy at the old name,
// which the restart must not delete.
Status setAsideAndSchedule(HANDLE self, std::string_view path) {
  Result<UniqueFile> folder = openFolder(directoryPart(path));
  if (!folder) return std::move(folder).error();
  const std::wstring leaf = wide(lastElement(path));
  for (unsigned attempt = 0;; ++attempt) {
    const NTSTATUS status =
        renameInFolder(self, folder->get(), leaf + freshSuffix(L"removed", attempt), false);
    if (status >= 0) break;
    if (status != static_cast<NTSTATUS>(0xC0000035) || attempt >= 15) return ntError(status);
  }
  Result<std::wstring> renamed = finalPath(self);
  if (!renamed) return std::move(renamed).error();
  if (!::MoveFileExW(renamed->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return lastError();
  return success();
}

}  // namespace

RunningCopy::RunningCopy(HANDLE pinned) : file(pinned) {
  if (!file) return;
  Result<std::wstring> path = finalPath(file);
  if (!path) return;
  // Every folder above it, held for reading attributes only, so that each
  // is known by its identity whatever the spelling of its path.
  for (std::string up = directoryPart(narrow(*path)); !up.empty();) {
    UniqueFile folder(::CreateFileW(wide(up).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (folder) above.push_back(std::move(folder));
    std::string next = directoryPart(up);
    if (next == up) break;
    up = std::move(next);
  }
}

bool RunningCopy::is(HANDLE entry) const { return file && sameFile(entry, file); }

bool RunningCopy::holds(HANDLE entry) const {
  return std::ranges::any_of(above, [entry](const UniqueFile& f) { return sameFile(entry, f.get()); });
}

Status removeFiles(std::string_view root, const RunningCopy& self, const WalkHook& listed) {
  WalkVisitor visit;
  visit.before = [&self](const WalkEntry& e) -> Result<Descent> {
    if (e.depth == 0) {
      Result<Descent> descent = rootDescent(e);
      if (!descent || *descent == Descent::enter) return descent;
    } else if (kindOf(e.entry) == EntryKind::directory) {
      return Descent::enter;
    }
    const bool running = self.is(e.handle);
    Status s = running ? setAsideAndSchedule(self.file, e.path()) : deleteEntry(e.handle);
    // Gone already: removed, and the pass goes on with the next entry.
    if (!s && !isNotFound(s.error())) {
      // A scheduling error is the system's message alone.
      if (running) return std::move(s).error();
      return removeError(e.path(), s.error());
    }
    return Descent::skip;
  };
  visit.after = [](const WalkEntry&) { return success(); };
  // A missing install directory, or an entry that vanished after the
  // listing, is no error.
  visit.failed = [](std::string_view path, const Error& error) -> Status {
    if (isNotFound(error)) return success();
    return removeError(path, error);
  };
  visit.listed = listed;
  return walkTree(root, listingAccess, visit);
}

Status removeRest(std::string_view root, const RunningCopy& self, const WalkHook& listed) {
  std::optional<Error> first;
  const auto keep = [&first](std::string_view path, const Error& error) {
    if (!first && !isNotFound(error)) first = removeError(path, error);
    return success();
  };
  WalkVisitor visit;
  visit.before = [](const WalkEntry& e) -> Result<Descent> {
    if (e.depth == 0) return rootDescent(e);
    return Descent::enter;
  };
  visit.after = [&self, &keep](const WalkEntry& e) {
    // Scheduled by the first pass, it goes at the next restart; the
    // directories that hold it stay until then, and are never even opened
    // for deletion.
    if (self.is(e.handle) || self.holds(e.handle)) return success();
    if (Status s = deleteEntry(e.handle); !s) return keep(e.path(), s.error());
    return success();
  };
  visit.failed = keep;
  visit.listed = listed;
  if (Status s = walkTree(root, listingAccess, visit); !s) return s;
  if (first) return std::move(*first);
  return success();
}

Status removeInstallDirectory(const WalkHook& secondPassListed) {
  const auto parent = absolutePath(getEnv("ProgramFiles"));
  if (!parent) return fail("invalid ProgramFiles path");
  const auto root = absolutePath(joinPath({*parent, layout::installDirName}));
  if (!root || !equalIgnoringCase(directoryPart(*root), *parent) ||
      lastElement(*root) != layout::installDirName)
    return fail("invalid uninstall directory");

  // Pinned as the install pins it, and known by its identity: a path
  // spelled otherwise (another drive letter, 8.3, subst, UNC) is the same
  // file.
  const Result<SelfImage> pinned = pinSelfImage(DELETE);
  if (!pinned) return pinned.error();
  const RunningCopy self(pinned->file.get());
  if (Status s = removeFiles(*root, self); !s) return s;
  return removeRest(*root, self, secondPassListed);
}

}  // namespace tavrin
