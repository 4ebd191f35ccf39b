// Prints what the Service Control Manager holds for each named service:
// state, command line, display name, description, start type and account.
// Wine's sc.exe cannot query, so the demo shows the services with this.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"

namespace {

// A null pointer becomes an empty string, which matters for a service that has no description. The
// cast relies on wchar_t being 16 bits wide, as it is on Windows.
std::string utf8(const wchar_t* text) {
  if (text == nullptr) return {};
  return tavrin::toUtf8(reinterpret_cast<const char16_t*>(text));
}

const char* stateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start pending";
    case SERVICE_STOP_PENDING: return "stop pending";
    case SERVICE_RUNNING: return "running";
    case SERVICE_CONTINUE_PENDING: return "continue pending";
    case SERVICE_PAUSE_PENDING: return "pause pending";
    case SERVICE_PAUSED: return "paused";
    default: return "unknown";
  }
}

// The boot and system start types, which only drivers use, come out as "other".
const char* startName(DWORD start) {
  switch (start) {
    case SERVICE_AUTO_START: return "automatic";
    case SERVICE_DEMAND_START: return "manual";
    case SERVICE_DISABLED: return "disabled";
    default: return "other";
  }
}

// Prints the first line in two parts: the name with its colon here, then the state or the error. A
// failure ends or shortens only this service's entry, so main goes on to the next name.
void show(SC_HANDLE manager, const wchar_t* name) {
  std::printf("%s:", utf8(name).c_str());
  SC_HANDLE service = ::OpenServiceW(manager, name, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  if (service == nullptr) {
    std::printf(" not registered (error %lu)\n", ::GetLastError());
    return;
  }
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                             sizeof(status), &needed)) {
    std::printf(" %s\n", stateName(status.dwCurrentState));
  } else {
    std::printf(" state unknown (error %lu)\n", ::GetLastError());
  }
  ::QueryServiceConfigW(service, nullptr, 0, &needed);
  // The call above passes no buffer, so it fails and only leaves the required size in `needed`.
  // That size covers the structure and the strings its pointers lead to, so `buffer` has to
  // outlive every use of `config`.
  std::vector<BYTE> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (::QueryServiceConfigW(service, config, needed, &needed)) {
    std::printf("  command line: %s\n", utf8(config->lpBinaryPathName).c_str());
    std::printf("  display name: %s\n", utf8(config->lpDisplayName).c_str());
    std::printf("  start type:   %s\n", startName(config->dwStartType));
    std::printf("  account:      %s\n", utf8(config->lpServiceStartName).c_str());
  }
  // Clears the size left by the configuration query, so that it cannot pass for the description's
  // size if the next call sets none.
  needed = 0;
  ::QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed);
  // The added structure size leaves room for a whole SERVICE_DESCRIPTIONW even when `needed` is 0,
  // so reading lpDescription stays inside the buffer.
  std::vector<BYTE> description(needed + sizeof(SERVICE_DESCRIPTIONW));
  if (::QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, description.data(),
                             static_cast<DWORD>(description.size()), &needed)) {
    std::printf("  description:  %s\n",
                utf8(reinterpret_cast<SERVICE_DESCRIPTIONW*>(description.data())->lpDescription)
                    .c_str());
  }
  ::CloseServiceHandle(service);
}

}  // namespace

// Service names are ASCII, so the narrow arguments carry them unchanged.
int main(int argc, char** argv) {
  // The right to connect is enough here, since show asks for its query rights on each service it
  // opens.
  SC_HANDLE manager = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
  if (manager == nullptr) {
    std::printf("cannot connect to the service manager (error %lu)\n", ::GetLastError());
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    // The string stays alive in this variable because show gets only a pointer into it.
    const std::u16string name = tavrin::toUtf16(argv[i]);
    show(manager, reinterpret_cast<const wchar_t*>(name.c_str()));
  }
  ::CloseServiceHandle(manager);
  // A service that is not registered still ends in status 0; only a failed connection gives 1.
  return 0;
}
