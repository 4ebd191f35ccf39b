// The running program's own file, held from the start: a running image can
// be renamed while it runs and another file put at its name, so the file is
// never trusted by its name later (the installed setup copy is written from
// it, and administrators run that copy elevated).
#pragma once

#include <string>

#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

struct SelfImage {
  // Open for reading, shared for reading only: for as long as it lives
  // nobody can write, rename, replace or delete the file.
  UniqueFile file;
  // The path Windows reports for the running program, for error texts.
  std::string path;
};

// Opens the running program's own file and checks that the file opened is
// the one the process was loaded from, not another one put at its name
// since. Errors read "open <path>: <message>"; another file there is "open
// <path>: not the file of the running program". `extraAccess` is asked
// besides (DELETE, for the uninstall to rename the file it runs from).
Result<SelfImage> pinSelfImage(DWORD extraAccess = 0);

// Whether `file` (opened with read and execute access) is the file that the
// module `image` was loaded from: the loader's own comparison of two mapped
// views, so neither a copy with the same bytes nor any name counts.
bool isLoadedImage(HMODULE image, HANDLE file);

}  // namespace tavrin
