// The walk over the install directory and the step of its first pass,
// declared apart from removeInstallDirectory so that tests can change the
// tree in the middle of a pass.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/file_entry.h"
#include "base/result.h"

namespace tavrin {

// Called with a path and its entry, or, when the entry could not be read or
// the directory could not be listed, with the error (and the entry, if any).
using Visitor =
    std::function<Status(const std::string& path, const FileEntry* entry, const Error* error)>;

// Hands `root` and everything below it to `visit`, a directory before its
// contents, each directory's entries in byte order of their UTF-8 names.
// Links are handed over as entries and never entered. The first error that
// `visit` returns ends the walk with it.
Status walk(std::string_view root, const Visitor& visit);

// The first pass: every file is removed except the running program's own
// `self`, which is scheduled for deletion at the next restart; directories
// are left for later. An entry that has vanished meanwhile counts as removed.
Status removeFileStep(std::string_view self, const std::string& path, const FileEntry* entry,
                      const Error* error);

}  // namespace tavrin
