// The portable rules of starting a child process: which files count as
// programs and where they are looked for, the environment a child gets, and
// how its exit is told.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// The executable extensions of a PATHEXT value: lower-cased, each with a
// leading ".", empty entries dropped. ".com", ".exe", ".bat", ".cmd" when
// the value is empty.
std::vector<std::string> executableExtensions(std::string_view pathext);

// The directories of a PATH value: split at ";" outside double quotes, the
// quotes removed, empty entries skipped.
std::vector<std::string> pathDirectories(std::string_view path);

// The text after the last backslash or slash: the name a program is known by.
std::string_view programName(std::string_view program);

// The extension of the last path element, from its last "." on; empty when
// that element has none. A colon ends the element too ("C:a.b").
std::string_view extension(std::string_view path);

// Whether the path means the same place whatever the current directory and
// drive are: a drive letter followed by a separator, or a UNC share.
bool isAbsolutePath(std::string_view path);

// ASCII letters compared without regard to case; every other byte exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b);

// "exec: "<name>": <reason>", a failed lookup; a double quote or backslash
// in the name is escaped with a backslash.
std::string lookupFailure(std::string_view name, std::string_view reason);

// "exit status 1603"; from 65536 on in hexadecimal ("exit status 0x10000",
// "exit status 0xc0000005"), the form NTSTATUS codes are known by.
std::string exitStatusText(std::uint32_t code);

// Environment entries ("NAME=value") with only the last occurrence of each
// name, names compared without regard to case; the kept entries stay in
// their order.
std::vector<std::string> lastOccurrences(std::vector<std::string> entries);

// The environment for Windows PowerShell: every PSModulePath entry, whatever
// the case of its name, left out, and one PSModulePath naming `modules`
// appended, so that no module of the caller's choosing can shadow a system
// cmdlet.
std::vector<std::string> powershellEnvironment(const std::vector<std::string>& entries,
                                               std::string_view modules);

}  // namespace tavrin
