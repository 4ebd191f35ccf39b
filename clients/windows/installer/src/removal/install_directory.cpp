#include "removal/install_directory.h"

#include <windows.h>

#include <string>

#include "base/case_fold.h"
#include "base/layout.h"
#include "base/paths.h"
#include "host/entries.h"
#include "host/files.h"
#include "host/remove.h"
#include "host/wide.h"
#include "host/win_error.h"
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

Status visitEntry(const std::string& path, const FileEntry& entry, const Visitor& visit) {
  if (Status s = visit(path, &entry, nullptr); !s || !isDirectory(entry)) return s;
  Listing listing = listDirectory(path);
  if (listing.error) {
    if (Status s = visit(path, &entry, &*listing.error); !s) return s;
  }
  for (const DirectoryEntry& e : listing.entries) {
    if (Status s = visitEntry(path + '\\' + e.name, e.entry, visit); !s) return s;
  }
  return success();
}

Status scheduleDeletionAtRestart(const std::string& path) {
  auto w = wideArgument(path);
  if (!w) return std::move(w).error();
  if (!::MoveFileExW(w->c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return lastError();
  return success();
}

}  // namespace

Status walk(std::string_view root, const Visitor& visit) {
  const std::string path(root);
  auto entry = readEntry(path);
  if (!entry) return visit(path, nullptr, &entry.error());
  return visitEntry(path, *entry, visit);
}

Status removeFileStep(std::string_view self, const std::string& path, const FileEntry* entry,
                      const Error* error) {
  Status s = success();
  if (error) {
    s = *error;
  } else if (isDirectory(*entry)) {
    return success();
  } else if (equalIgnoringCase(path, self)) {
    s = scheduleDeletionAtRestart(path);
  } else {
    s = removeEntry(path);
  }
  // Gone already: removed, and the pass goes on with the next entry. When
  // the install directory itself is missing there is no next entry.
  if (!s && isNotFound(s.error())) return success();
  return s;
}

Status removeInstallDirectory() {
  const auto parent = absolutePath(getEnv("ProgramFiles"));
  if (!parent) return fail("invalid ProgramFiles path");
  const auto root = absolutePath(joinPath({*parent, layout::installDirName}));
  if (!root || !equalIgnoringCase(directoryPart(*root), *parent) ||
      lastElement(*root) != layout::installDirName)
    return fail("invalid uninstall directory");
  if (const auto entry = readEntry(*root); entry && isSymbolicLink(*entry))
    return fail("refusing to uninstall through a directory link");

  const auto me = selfPath();
  const std::string self = me ? *me : std::string();

  const Status files = walk(*root, [&self](const std::string& path, const FileEntry* entry,
                                           const Error* error) {
    return removeFileStep(self, path, entry, error);
  });
  if (!files) return files;

  // Directories without sub-directories go; a directory is reached before
  // its contents, so one that still holds a sub-directory then stays.
  (void)walk(*root, [&root](const std::string& path, const FileEntry* entry, const Error* error) {
    if (!error && isDirectory(*entry) && path != *root) (void)removeEntry(path);
    return success();
  });

  // Running from directly inside the install directory: it holds the
  // running file, which goes at the next restart, so nothing more goes now.
  if (!equalIgnoringCase(directoryPart(self), *root)) (void)removeTree(*root);
  return success();
}

}  // namespace tavrin
