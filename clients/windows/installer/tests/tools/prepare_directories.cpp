// prepare_directories <root> <data> <tunnel>: takes SeBackupPrivilege out of
// this process's token for good, as a policy can keep it from an
// administrator, then runs the install's directory steps on the three
// paths, twice (as a first install, then as an update over what the first
// made), and ends the holds. Prints "privilege removed" or why not on
// standard output; on failure the error goes to standard error and the exit
// status is 1.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>

#include "host/win/wide.h"
#include "install/directories.h"

namespace {

bool removeBackupPrivilege() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    return false;
  TOKEN_PRIVILEGES p{};
  p.PrivilegeCount = 1;
  p.Privileges[0].Attributes = SE_PRIVILEGE_REMOVED;
  const bool removed = ::LookupPrivilegeValueW(nullptr, SE_BACKUP_NAME, &p.Privileges[0].Luid) &&
                       ::AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr) &&
                       ::GetLastError() == ERROR_SUCCESS;
  // Asking to enable it now must be refused.
  p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  const bool gone = ::AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr) &&
                    ::GetLastError() == ERROR_NOT_ALL_ASSIGNED;
  ::CloseHandle(token);
  return removed && gone;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 4) return 2;
  std::printf("%s\n", removeBackupPrivilege() ? "privilege removed" : "privilege not removed");
  std::fflush(stdout);
  for (int run = 0; run < 2; ++run) {
    tavrin::Result<tavrin::InstallDirectories> dirs = tavrin::prepareDirectories(
        tavrin::narrow(argv[1]), tavrin::narrow(argv[2]), tavrin::narrow(argv[3]));
    tavrin::Status s = dirs ? tavrin::releaseDirectories(*dirs) : tavrin::Status(dirs.error());
    if (!s) {
      std::fprintf(stderr, "%s\n", s.error().text.c_str());
      return 1;
    }
  }
  return 0;
}
