// pin_self [swap]: holds this program's own file as the setup program does
// at its start. With "swap", the running file is first renamed aside and a
// byte-for-byte copy of it put at its name, as anyone who may write the
// folder could do. Exit status 0 when the file was held, 1 with the error
// on standard error when it was refused, 3 when the swap itself failed.
#include <windows.h>

#include <cwchar>
#include <string>

#include "host/files/self_image.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "swap") {
    wchar_t self[MAX_PATH];
    const DWORD n = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::wstring path(self, n), aside = path + L".aside";
    if (!::MoveFileExW(path.c_str(), aside.c_str(), 0) || !::CopyFileW(aside.c_str(), path.c_str(), TRUE))
      return 3;
  }
  const tavrin::Result<tavrin::SelfImage> pinned = tavrin::pinSelfImage();
  if (pinned) return 0;
  const std::string line = pinned.error().text + "\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
  return 1;
}
