// What a run of the setup program left on the machine, read back through
// the system, and what the stand-ins must have received.
#pragma once

#include <windows.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/machine.h"
#include "support/registry_values.h"
#include "support/services.h"

namespace tavrin::test {

using Strings = std::vector<std::string>;

std::string utf8(const std::filesystem::path& path);

// What the stand-ins receive in a complete install, in order (argv, the
// program name first). `quotedRoot` is the install directory as it must
// stand between single quotes in a script.
std::vector<Strings> expectedCalls(const Machine& machine, std::string_view quotedRoot);
std::vector<Strings> receivedCalls(const Machine& machine);

// Every stand-in call that ran a copy other than the one the setup program
// must run, or started outside the system directory: image and directory.
Strings strayCalls(const Machine& machine);

struct ServiceInfo {
  DWORD state = 0;  // 0: not registered
  DWORD processId = 0;
  DWORD type = 0, startType = 0, errorControl = 0;
  std::string commandLine, displayName, account, description;
};

ServiceInfo readService(const wchar_t* name);

// The uninstall entry's values; nullopt without key.
std::optional<RegistryValues> readUninstallEntry();

// Every file of the tree the setup program carries, by relative path.
std::map<std::string, std::string> payloadFiles();

// The command line the agent service's process saw, split as Windows
// splits it; empty until it has noted its start.
Strings agentStart(const std::string& root);

}  // namespace tavrin::test
