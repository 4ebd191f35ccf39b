// handle_probe <handle> <marker>: whether this process received the given
// handle value from its parent, open on a file that begins with <marker>.
// Prints "inherited" and exits 1 when it did, exits 0 when it did not.
#include <windows.h>

#include <shellapi.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3) return 2;
  const auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(argv[1], nullptr, 10)));
  const std::wstring wanted = argv[2];
  std::string marker(wanted.begin(), wanted.end());
  std::string got(marker.size(), '\0');
  DWORD n = 0;
  LARGE_INTEGER start{};
  if (::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) &&
      ::ReadFile(handle, got.data(), static_cast<DWORD>(got.size()), &n, nullptr) &&
      n == got.size() && got == marker) {
    std::puts("inherited");
    return 1;
  }
  return 0;
}
