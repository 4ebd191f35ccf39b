#include "removal/install_directory.h"

#include <windows.h>

#include <optional>
#include <string>

#include "base/case_fold.h"
#include "base/layout.h"
#include "base/paths.h"
#include "host/files/files.h"
#include "host/files/remove.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "removal/install_walk.h"

namespace tavrin {
namespace {

// GetFullPathNameW, then cleaned; an empty text is the current directory.
Result<std::string> absolutePath(std::string_view path) {
  auto w = wideArgument(path.empty() ? std::string_view(".") : path);
  if (!w) return std::move(w).error();
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(w->c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return lastError();
    if (n < buffer.size()) {
      buffer.resize(n);
      return cleanPath(narrow(buffer));
    }
    buffer.resize(n);
  }
}

// Checked through each pass's own handle of the install directory, so that
// nothing can put a link in its place after the check.
Status refuseSymbolicLinkRoot(const WalkEntry& entry) {
  if (entry.depth == 0 && isSymbolicLink(entry.entry))
    return fail("refusing to uninstall through a directory link");
  return success();
}

// Under the path Windows reports for the file it has open, whatever the
// walk's text for it.
Status scheduleDeletionAtRestart(HANDLE file) {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(file, buffer.data(),
                                                static_cast<DWORD>(buffer.size()), 0);
    if (n == 0) return lastError();
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);
  }
  if (!::MoveFileExW(buffer.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return lastError();
  return success();
}

// Whether `path` is a directory above `self`, compared ignoring case.
bool holdsSelf(std::string_view path, std::string_view self) {
  for (std::string up = directoryPart(self); !up.empty();) {
    if (equalIgnoringCase(up, path)) return true;
    std::string next = directoryPart(up);
    if (next == up) return false;
    up = std::move(next);
  }
  return false;
}

}  // namespace

Status removeFiles(std::string_view root, std::string_view self, const WalkHook& listed) {
  WalkVisitor visit;
  visit.before = [self](const WalkEntry& e) -> Result<Descent> {
    if (Status s = refuseSymbolicLinkRoot(e); !s) return std::move(s).error();
    if (kindOf(e.entry) == EntryKind::directory) return Descent::enter;
    Status s = equalIgnoringCase(e.path, self) ? scheduleDeletionAtRestart(e.handle)
                                               : deleteOpenedEntry(e.handle);
    // Gone already: removed, and the pass goes on with the next entry.
    if (!s && !isNotFound(s.error())) {
      // A scheduling error is the system's message alone.
      if (equalIgnoringCase(e.path, self)) return std::move(s).error();
      return removeError(e.path, s.error());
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
  return walkTree(root, removalAccess, visit);
}

Status removeRest(std::string_view root, std::string_view self, const WalkHook& listed) {
  std::optional<Error> first;
  const auto keep = [&first](std::string_view path, const Error& error) {
    if (!first && !isNotFound(error)) first = removeError(path, error);
    return success();
  };
  WalkVisitor visit;
  visit.before = [](const WalkEntry& e) -> Result<Descent> {
    if (Status s = refuseSymbolicLinkRoot(e); !s) return std::move(s).error();
    return Descent::enter;
  };
  visit.after = [self, &keep](const WalkEntry& e) {
    // Scheduled by the first pass: it goes at the next restart.
    if (equalIgnoringCase(e.path, self)) return success();
    Status s = deleteOpenedEntry(e.handle);
    // The directories that hold the running program stay until it goes.
    if (!s && !(errorCode(s.error()) == ERROR_DIR_NOT_EMPTY && holdsSelf(e.path, self)))
      return keep(e.path, s.error());
    return success();
  };
  visit.failed = keep;
  visit.listed = listed;
  if (Status s = walkTree(root, removalAccess, visit); !s) return s;
  if (first) return std::move(*first);
  return success();
}

Status removeInstallDirectory() {
  const auto parent = absolutePath(getEnv("ProgramFiles"));
  if (!parent) return fail("invalid ProgramFiles path");
  const auto root = absolutePath(joinPath({*parent, layout::installDirName}));
  if (!root || !equalIgnoringCase(directoryPart(*root), *parent) ||
      lastElement(*root) != layout::installDirName)
    return fail("invalid uninstall directory");

  const auto me = selfPath();
  const std::string self = me ? *me : std::string();

  if (Status s = removeFiles(*root, self); !s) return s;
  return removeRest(*root, self);
}

}  // namespace tavrin
