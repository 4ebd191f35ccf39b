// The progress window's side of tools/bench-payload: one install by the
// setup program built beside this one, on a throwaway machine of the tests
// (stand-in PowerShell and icacls, the real msiexec, services and
// registry), removed again afterwards.
//
//   window_bench window   prints "visible=S done=S": from the start of the
//                         process until its progress window is visible, and
//                         until the window shows the completion page (the
//                         work done); then presses Close
//   window_bench silent   prints "done=S": a -silent install, from the start
//                         of the process to its end
#include <windows.h>

#include <cstdio>
#include <string>

#include "host/win/handles.h"
#include "support/child.h"
#include "support/machine.h"

namespace {

double since(LARGE_INTEGER from) {
  LARGE_INTEGER to, frequency;
  ::QueryPerformanceCounter(&to);
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The visible top-level window of process `id` with this caption, looked for
// every millisecond.
HWND waitForWindow(DWORD id, const wchar_t* caption) {
  struct Search {
    DWORD id;
    const wchar_t* caption;
    HWND found;
  } search{id, caption, nullptr};
  for (int i = 0; i < 600000 && search.found == nullptr; ++i) {
    ::EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
          auto& s = *reinterpret_cast<Search*>(param);
          DWORD owner = 0;
          ::GetWindowThreadProcessId(window, &owner);
          wchar_t text[64] = {};
          if (owner != s.id || !::IsWindowVisible(window)) return TRUE;
          ::InternalGetWindowText(window, text, 64);
          if (std::wstring(text) != s.caption) return TRUE;
          s.found = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) ::Sleep(1);
  }
  return search.found;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc == 2 ? argv[1] : L"";
  if (mode != L"window" && mode != L"silent") return 2;
  tavrin::test::MachineOptions options;
  options.realMsiexec = true;
  const tavrin::test::Machine machine(options);

  std::wstring commandLine = L"\"" + tavrin::test::setupExe().wstring() + L"\"";
  if (mode == L"silent") commandLine += L" -silent";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  LARGE_INTEGER begin;
  ::QueryPerformanceCounter(&begin);
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    std::fprintf(stderr, "cannot start the setup program: %lu\n", ::GetLastError());
    return 1;
  }
  const tavrin::UniqueHandle process(info.hProcess), thread(info.hThread);
  if (mode == L"window") {
    if (waitForWindow(info.dwProcessId, L"Tavrin") == nullptr) return 1;
    const double visible = since(begin);
    const HWND page = waitForWindow(info.dwProcessId, L"Tavrin \u00B7 \u5B89\u88C5\u5411\u5BFC");
    if (page == nullptr) return 1;
    std::printf("visible=%.3f done=%.3f\n", visible, since(begin));
    for (const tavrin::test::Control& c : tavrin::test::controlsOf(page)) {
      if (c.className == L"Button") tavrin::test::press(c.window);
    }
  }
  if (::WaitForSingleObject(process.get(), 600000) != WAIT_OBJECT_0) return 1;
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.get(), &exitCode);
  if (exitCode != 0) {
    std::fprintf(stderr, "the install failed with exit status %lu\n", exitCode);
    return 1;
  }
  if (mode == L"silent") std::printf("done=%.3f\n", since(begin));
  return 0;
}
