// The product services through the Service Control Manager.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

struct ServiceDefinition {
  std::uint32_t startType;
  std::string_view account;
  std::string_view displayName;
  std::string_view description;  // applied only when not empty
};

extern const ServiceDefinition agentServiceDefinition;
extern const ServiceDefinition frpServiceDefinition;

struct FailureAction {
  std::uint32_t type;  // SC_ACTION_*
  std::chrono::milliseconds delay;
};

struct FailureActions {
  std::vector<FailureAction> actions;
  std::chrono::seconds reset;  // failure count reset after this long without a failure
};

// What Windows does when the agent fails: restart it.
extern const FailureActions agentFailureActions;

Result<UniqueService> connectServiceManager(std::uint32_t access = SC_MANAGER_ALL_ACCESS);

// The current state (SERVICE_RUNNING, ...) of `name`; none when no such
// service exists.
Result<std::optional<std::uint32_t>> serviceState(SC_HANDLE m, std::string_view name);

// The command line registered for `name`, as the service manager holds it;
// none when no such service exists.
Result<std::optional<std::string>> serviceCommandLine(SC_HANDLE m, std::string_view name);

// Returns once `name` is stopped or absent, at the first error, or after
// 300 polls 100 ms apart.
Status stop(SC_HANDLE m, std::string_view name);

// Stops, then deletes; an absent service counts as deleted.
Status deleteService(SC_HANDLE m, std::string_view name);

Result<UniqueService> createService(SC_HANDLE m, std::string_view name, std::string_view exe,
                                    const std::vector<std::string>& args,
                                    const ServiceDefinition& definition);

Status setFailureActions(SC_HANDLE service, const std::vector<FailureAction>& actions,
                         std::chrono::seconds reset);
Status setFailureActions(SC_HANDLE service, const FailureActions& failure);

Status startService(SC_HANDLE service);

// Starts `name`; false, and nothing done, when no such service exists.
Result<bool> startIfPresent(SC_HANDLE m, std::string_view name);

// The parts of `stop` below are its inner workings, apart so that their
// decisions can be checked one poll at a time.

// What one poll of the stop wait does to the service it watches.
struct StopPoll {
  std::function<Result<std::uint32_t>()> state;  // the current SERVICE_* state
  std::function<Status()> control;               // sends the stop control
  std::function<void()> pause;                   // the sleep between polls
};

// The stop wait of an open service named `name`.
Status waitStopped(std::string_view name, const StopPoll& poll);

// The actions as the SCM takes them: type, and delay in whole milliseconds.
std::vector<SC_ACTION> scActions(const std::vector<FailureAction>& actions);

// The failure-actions configuration over `actions`, which must outlive it.
SERVICE_FAILURE_ACTIONSW failureActionsInfo(std::span<SC_ACTION> actions,
                                            std::chrono::seconds reset);

}  // namespace tavrin
