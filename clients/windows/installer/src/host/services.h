// The product services through the Service Control Manager.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "host/handles.h"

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

Result<UniqueService> connectServiceManager();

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

Status startService(SC_HANDLE service);

}  // namespace tavrin
