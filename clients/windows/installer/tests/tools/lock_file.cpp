// lock_file <path> <ready-event> <release-event>: opens the file without any
// sharing, as a program that keeps it to itself would, signals the first
// named event and keeps the file open until the second is signalled.
#include <windows.h>

#include <shellapi.h>

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 4) return 2;
  const HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  const HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
  if (file == INVALID_HANDLE_VALUE || ready == nullptr || release == nullptr) return 3;
  ::SetEvent(ready);
  ::WaitForSingleObject(release, INFINITE);
  return 0;
}
