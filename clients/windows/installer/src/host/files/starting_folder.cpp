/*
 * Makes two environment folders absolute, then moves the process to the system directory. The
 * order matters: relative values are resolved against the current directory, so after the move
 * they would name other places. A variable that fails ends the work before the move.
 */
#include "host/files/starting_folder.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "host/files/absolute_path.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

constexpr std::string_view environmentFolders[] = {"ProgramFiles", "ProgramData"};

Status makeAbsolute(std::string_view name) {
  Result<std::string> absolute = absolutePath(getEnv(name));
  if (!absolute || absolute->empty())
    return fail("invalid " + std::string(name) + " path");
  if (!::SetEnvironmentVariableW(wide(name).c_str(), wide(*absolute).c_str())) {
    Error error = lastError();
    return wrap("invalid " + std::string(name) + " path: " + error.text, std::move(error));
  }
  return success();
}

Result<std::wstring> systemDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  // A buffer that is too small yields the size needed, terminator included; one that fits yields
  // the length without it. For a path of 299 characters the first call returns 300, the buffer
  // grows to that, and the second returns 299 and ends the loop.
  for (;;) {
    const UINT n = ::GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
    if (n == 0) return lastError();
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    buffer.resize(n);
  }
}

}  // namespace

Status leaveStartingFolder() {
  for (std::string_view name : environmentFolders) {
    if (Status s = makeAbsolute(name); !s) return s;
  }
  Result<std::wstring> system = systemDirectory();
  if (!system) return std::move(system).error();
  if (!::SetCurrentDirectoryW(system->c_str())) return fileError("open", narrow(*system), lastError());
  return success();
}

}  // namespace tavrin
