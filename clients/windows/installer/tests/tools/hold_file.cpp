// hold_file <path> <ready-event> <release-event> [<share-mode>]: opens the
// file for reading without delete sharing (or with the given share mode, 0
// for none), as another program using it would, signals the first named
// event and keeps the file open until the second is signalled, or at most
// ten minutes: a test that went away without releasing it must not leave
// the file held for the rest of the run (exit status 4 then).
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cwchar>

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || (argc != 4 && argc != 5)) return 2;
  const DWORD share =
      argc == 5 ? std::wcstoul(argv[4], nullptr, 10) : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const HANDLE file = ::CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  const HANDLE release = ::OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
  if (file == INVALID_HANDLE_VALUE || ready == nullptr || release == nullptr) return 3;
  ::SetEvent(ready);
  if (::WaitForSingleObject(release, 600000) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "hold_file: not released within 600 s\n");
    return 4;
  }
  return 0;
}
