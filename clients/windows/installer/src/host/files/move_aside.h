// Moving an entry out of the way through a handle: it keeps its object (and
// every handle anyone opened to it before) under a new name beside the old
// one, so that the old name is free for a new entry.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

// A suffix for a fresh name that nobody can foresee to the moment (the
// clock in 100 ns steps, the process and the count of tries): ".", `tag`,
// "-" and 16 hexadecimal digits.
std::wstring freshSuffix(std::wstring_view tag, unsigned attempt);

// Renames the entry behind `entry` (any handle to it; the rename opens its
// own) at `path` to a fresh name in the same directory: the old name,
// ".aside-" and 16 hexadecimal digits, never replacing anything. Returns the
// new path. The error is the system's, bare.
Result<std::string> moveAside(HANDLE entry, std::string_view path);

}  // namespace tavrin
