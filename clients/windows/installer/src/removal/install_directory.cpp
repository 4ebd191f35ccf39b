#include "removal/install_directory.h"

#include <windows.h>

#include <optional>
#include <string>

#include "base/case_fold.h"
#include "base/install_root.h"
#include "base/layout.h"
#include "base/paths.h"
#include "host/files/absolute_path.h"
#include "host/files/files.h"
#include "host/files/remove.h"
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
    if (e.depth == 0) {
      Result<Descent> descent = rootDescent(e);
      if (!descent || *descent == Descent::enter) return descent;
    } else if (kindOf(e.entry) == EntryKind::directory) {
      return Descent::enter;
    }
    Status s = equalIgnoringCase(e.path, self) ? scheduleDeletionAtRestart(e.handle)
                                               : deleteEntry(e.handle);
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
  return walkTree(root, listingAccess, visit);
}

Status removeRest(std::string_view root, std::string_view self, const WalkHook& listed) {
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
  visit.after = [self, &keep](const WalkEntry& e) {
    // Scheduled by the first pass, it goes at the next restart; the
    // directories that hold it stay until then, and are never even opened
    // for deletion.
    if (equalIgnoringCase(e.path, self) || holdsSelf(e.path, self)) return success();
    if (Status s = deleteEntry(e.handle); !s) return keep(e.path, s.error());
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

  const auto me = selfPath();
  const std::string self = me ? *me : std::string();

  if (Status s = removeFiles(*root, self); !s) return s;
  return removeRest(*root, self, secondPassListed);
}

}  // namespace tavrin
