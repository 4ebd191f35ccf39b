// wireguard.exe inside the sample WireGuard package: appends each call's
// arguments, as one command line and one line per call, to
// "wireguard.calls" beside itself, so that a test sees what was asked of it.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/quote.h"
#include "host/win/wide.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int argc = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tavrin::narrow(argv[i]));
  ::LocalFree(argv);
  const std::string line = tavrin::joinCommandLine(args) + "\n";

  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  path = path.substr(0, path.rfind(L'\\') + 1) + L"wireguard.calls";
  HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  ::CloseHandle(file);
  return ok ? 0 : 1;
}
