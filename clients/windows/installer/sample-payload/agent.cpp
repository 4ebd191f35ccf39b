// TavrinAgent.exe of the sample payload: a real Windows service that notes
// how it was started, so that a test can read what the service itself saw.
//
// On start it writes "TavrinAgent-<service name>.started" beside its own
// executable, in UTF-8: the first line is the process's command line as
// Windows gave it, each further line one element of that command line as
// CommandLineToArgvW splits it. The file appears whole (it is written under
// another name and renamed), so a reader that sees it sees everything. The
// service runs until it is told to stop.
//
// With a file "TavrinAgent.fail" beside it, it quits at once instead, before
// it reaches the service manager: a service that fails to start.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <string>

#include "host/win/wide.h"

namespace {

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopped = nullptr;

void report(DWORD state) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  ::SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
  switch (code) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
      report(SERVICE_STOP_PENDING);
      ::SetEvent(stopped);
      return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
      return NO_ERROR;
    default:
      return ERROR_CALL_NOT_IMPLEMENTED;
  }
}

std::wstring besideSelf(const std::wstring& name) {
  std::wstring path(32768, L'\0');
  path.resize(::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return path.substr(0, path.rfind(L'\\') + 1) + name;
}

void noteStart(const std::wstring& service) {
  std::string text = tavrin::narrow(::GetCommandLineW()) + "\n";
  int argc = 0;
  if (LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
    for (int i = 0; i < argc; ++i) text += tavrin::narrow(argv[i]) + "\n";
    ::LocalFree(argv);
  }
  const std::wstring final = besideSelf(L"TavrinAgent-" + service + L".started");
  const std::wstring partial = final + L".partial";
  HANDLE file = ::CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  ::MoveFileExW(partial.c_str(), final.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void WINAPI serviceMain(DWORD argc, LPWSTR* argv) {
  const std::wstring name = argc > 0 ? argv[0] : L"";
  statusHandle = ::RegisterServiceCtrlHandlerExW(name.c_str(), control, nullptr);
  if (!statusHandle) return;
  stopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  report(SERVICE_START_PENDING);
  noteStart(name);
  report(SERVICE_RUNNING);
  ::WaitForSingleObject(stopped, INFINITE);
  report(SERVICE_STOPPED);
}

}  // namespace

int wmain() {
  if (::GetFileAttributesW(besideSelf(L"TavrinAgent.fail").c_str()) != INVALID_FILE_ATTRIBUTES) {
    return 1;
  }
  wchar_t name[] = L"TavrinAgent";
  const SERVICE_TABLE_ENTRYW table[] = {{name, serviceMain}, {nullptr, nullptr}};
  if (!::StartServiceCtrlDispatcherW(table)) {
    std::fputs("TavrinAgent (stand-in) runs only as a Windows service\n", stderr);
    return 1;
  }
  return 0;
}
