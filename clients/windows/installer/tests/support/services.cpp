/*
 * Asks the Service Control Manager about a service by name: serviceStatus opens its handles afresh
 * for each query, serviceState reduces the answer to one number, and waitForServiceState polls
 * that number.
 */
#include "support/services.h"

#include <gtest/gtest.h>

#include <thread>

#include "host/win/handles.h"
#include "host/win/wide.h"

namespace tavrin::test {

std::optional<SERVICE_STATUS_PROCESS> serviceStatus(const wchar_t* name) {
  UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  UniqueService service(::OpenServiceW(manager.get(), name, SERVICE_QUERY_STATUS));
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!service || !::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                                          reinterpret_cast<BYTE*>(&status), sizeof(status),
                                          &needed)) {
    return std::nullopt;
  }
  return status;
}

DWORD serviceState(const wchar_t* name) {
  const std::optional<SERVICE_STATUS_PROCESS> status = serviceStatus(name);
  // The SERVICE_ states start at 1 (SERVICE_STOPPED), so 0 stands apart from them.
  return status ? status->dwCurrentState : 0;
}

bool waitForServiceState(const wchar_t* name, DWORD state, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  DWORD seen = serviceState(name);
  while (seen != state) {
    // Looked at only after a reading that did not match, so even a limit of 0 s gets one reading;
    // the steady clock ignores changes of the system time.
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "waited " << limit.count() << " s for the service " << narrow(name)
                    << " to reach state " << state << "; it is in state " << seen;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen = serviceState(name);
  }
  return true;
}

}  // namespace tavrin::test
