// open_entry <path> <access>: opens the file or directory `path` itself
// (backup semantics, not following a link) for `access` (a number, "0x"
// for hexadecimal) with every sharing mode, as another program would, and
// exits with 0 when that worked, else with the Windows error code.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3) return -1;
  const DWORD access = std::wcstoul(argv[2], nullptr, 0);
  const HANDLE entry = ::CreateFileW(argv[1], access,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING,
                                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (entry == INVALID_HANDLE_VALUE) return static_cast<int>(::GetLastError());
  ::CloseHandle(entry);
  return 0;
}
