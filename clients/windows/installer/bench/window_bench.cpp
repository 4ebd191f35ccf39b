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
//
// Both are watched by one observer, every 10 ms, whatever the mode: it
// looks for the process's windows and for its end, so that the looking
// costs both the same (under Wine every look at the window list is a round
// trip to wineserver, which the install needs too).
#include <windows.h>

#include <cstdio>
#include <string>

#include "host/win/handles.h"
#include "support/child.h"
#include "support/machine.h"

namespace {

constexpr DWORD everyMs = 10;
constexpr DWORD deadlineMs = 600000;

double since(LARGE_INTEGER from) {
  LARGE_INTEGER to, frequency;
  ::QueryPerformanceCounter(&to);
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The visible top-level windows of process `id`: whether one bears the
// progress window's caption, and the one that bears the completion page's.
struct Seen {
  bool progress = false;
  HWND page = nullptr;
};

Seen look(DWORD id) {
  Seen seen;
  for (const HWND window : tavrin::test::visibleWindowsOf(id)) {
    // Read here, without a message to the setup's window.
    wchar_t text[64] = {};
    ::InternalGetWindowText(window, text, 64);
    if (std::wstring(text) == L"Tavrin") seen.progress = true;
    if (std::wstring(text) == L"Tavrin \u00B7 \u5B89\u88C5\u5411\u5BFC") seen.page = window;
  }
  return seen;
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

  double visible = -1, done = -1;
  HWND page = nullptr;
  for (DWORD waited = 0; done < 0 && waited < deadlineMs; waited += everyMs) {
    if (::WaitForSingleObject(process.get(), everyMs) == WAIT_OBJECT_0) {
      done = since(begin);
      break;
    }
    const Seen seen = look(info.dwProcessId);
    if (visible < 0 && (seen.progress || seen.page != nullptr)) visible = since(begin);
    page = seen.page;
    if (page != nullptr) done = since(begin);
  }
  if (page != nullptr) {
    for (const tavrin::test::Control& c : tavrin::test::controlsOf(page)) {
      if (c.className == L"Button") tavrin::test::press(c.window);
    }
  }
  if (::WaitForSingleObject(process.get(), deadlineMs) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "the setup program did not end within %lu s\n", deadlineMs / 1000);
    return 1;
  }
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.get(), &exitCode);
  if (exitCode != 0) {
    std::fprintf(stderr, "the install failed with exit status %lu\n", exitCode);
    return 1;
  }
  if (mode == L"window" && (visible < 0 || page == nullptr)) {
    std::fprintf(stderr, "the install ended without %s\n", visible < 0 ? "its window" : "its completion page");
    return 1;
  }
  if (mode == L"window") std::printf("visible=%.3f ", visible);
  std::printf("done=%.3f\n", done);
  return 0;
}
