// The services as the tests read them back from the Service Control
// Manager.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>

namespace tavrin::test {

// The service's current status (state and process); nothing when it is not
// registered or cannot be queried.
std::optional<SERVICE_STATUS_PROCESS> serviceStatus(const wchar_t* name);

// Its current state (SERVICE_RUNNING and the like); 0 when it is not
// registered.
DWORD serviceState(const wchar_t* name);

// Polls every 100 ms until the service is in `state`. Past `limit` (a safety
// net, not a measurement) the test fails, naming the service and the state
// it waited for, and the answer is false.
bool waitForServiceState(const wchar_t* name, DWORD state,
                         std::chrono::seconds limit = std::chrono::seconds(30));

}  // namespace tavrin::test
