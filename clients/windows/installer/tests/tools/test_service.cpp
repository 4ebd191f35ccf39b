// A real service for the service-control tests, started by the Service
// Control Manager with the command line it was created with. Its arguments
// choose how it behaves (any other argument is only recorded):
//   (none)            runs until the stop control, then stops at once; pauses
//                     and continues when told to
//   -stop-pending     answers the stop control with STOP_PENDING and stays there
//   -slow-start       reports START_PENDING for two seconds before RUNNING
//   -no-stop          accepts no control at all, and stops on its own once a
//                     file "<service name>.release" appears beside it
// Beside itself, in "<service name>.seen", it records what it saw, one line
// each: "command <command line>", "arg <argument>" per argument, and
// "control <code> <state it was in>" per control it received. However it
// behaves, it stops on its own after ten minutes, noting "deadline", so
// that a test that went away never leaves it running for the rest of the
// run.
#include <windows.h>

#include <shellapi.h>

#include <string>

namespace {

SERVICE_STATUS_HANDLE statusHandle;
SERVICE_STATUS status{SERVICE_WIN32_OWN_PROCESS, SERVICE_START_PENDING, 0, NO_ERROR, 0, 0, 0};
HANDLE stopped;
std::wstring record, release;

bool stopPending, slowStart, noStop;

void note(const std::wstring& line) {
  const std::wstring text = line + L"\n";
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                        nullptr, nullptr);
  HANDLE file = ::CreateFileW(record.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
}

void report(DWORD state) {
  status.dwCurrentState = state;
  status.dwControlsAccepted = 0;
  if (!noStop && (state == SERVICE_RUNNING || state == SERVICE_PAUSED)) {
    status.dwControlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE;
  }
  status.dwWaitHint = state == SERVICE_START_PENDING || state == SERVICE_STOP_PENDING ? 5000 : 0;
  ++status.dwCheckPoint;
  ::SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI handler(DWORD control, DWORD, void*, void*) {
  note(L"control " + std::to_wstring(control) + L" " + std::to_wstring(status.dwCurrentState));
  if (control == SERVICE_CONTROL_PAUSE) report(SERVICE_PAUSED);
  if (control == SERVICE_CONTROL_CONTINUE) report(SERVICE_RUNNING);
  if (control == SERVICE_CONTROL_STOP) {
    report(SERVICE_STOP_PENDING);
    if (!stopPending) ::SetEvent(stopped);
  }
  return NO_ERROR;
}

void WINAPI serviceMain(DWORD, wchar_t** argv) {
  statusHandle = ::RegisterServiceCtrlHandlerExW(argv[0], handler, nullptr);
  if (!statusHandle) return;

  wchar_t self[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, self, ARRAYSIZE(self));
  std::wstring path(self, n);
  record = path.substr(0, path.find_last_of(L'\\') + 1) + argv[0] + L".seen";
  release = path.substr(0, path.find_last_of(L'\\') + 1) + argv[0] + L".release";

  note(std::wstring(L"command ") + ::GetCommandLineW());
  int argc = 0;
  wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  for (int i = 1; i < argc; ++i) {
    const std::wstring arg = args[i];
    note(L"arg " + arg);
    if (arg == L"-stop-pending") stopPending = true;
    if (arg == L"-slow-start") slowStart = true;
    if (arg == L"-no-stop") noStop = true;
  }
  ::LocalFree(args);

  stopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (slowStart) {
    report(SERVICE_START_PENDING);
    ::Sleep(2000);
  }
  report(SERVICE_RUNNING);
  const ULONGLONG deadline = ::GetTickCount64() + 600000;
  while (::WaitForSingleObject(stopped, 100) == WAIT_TIMEOUT) {
    if (noStop && ::GetFileAttributesW(release.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    if (::GetTickCount64() > deadline) {
      note(L"deadline");
      break;
    }
  }
  report(SERVICE_STOPPED);
}

}  // namespace

int main() {
  wchar_t empty[] = L"";
  const SERVICE_TABLE_ENTRYW table[] = {{empty, serviceMain}, {nullptr, nullptr}};
  return ::StartServiceCtrlDispatcherW(table) ? 0 : 1;
}
