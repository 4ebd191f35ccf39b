// A throwaway machine for one run of the built setup program: program-files
// and program-data folders of its own under a temporary folder, the test
// tool standing in for PowerShell and icacls (and for msiexec, unless the
// real one is asked for), and, once the test is over, nothing left behind:
// the services, the uninstall entry, WireGuard and the folders go, and the
// prefix's own PowerShell comes back.
//
// Wine sets SystemRoot afresh in every process it starts (and, as Windows
// does, ProgramFiles from ProgramW6432), so the stand-in PowerShell takes
// the place of the prefix's own for the time of the test.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_tool.h"
#include "support/process.h"

namespace tavrin::test {

using Strings = std::vector<std::string>;

std::string utf8(const std::filesystem::path& path);

struct MachineOptions {
  // The folder that ProgramFiles names, inside the temporary folder.
  std::wstring programFiles = L"Program Files";
  // The real msiexec installs the sample WireGuard package (into the real
  // 64-bit program-files folder, whatever ProgramFiles says).
  bool realMsiexec = false;
};

class Machine {
 public:
  explicit Machine(MachineOptions options = {});
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // Runs `program` (the built setup program unless given) with `args` in
  // this machine's environment.
  Outcome setup(const Strings& args) const;
  Outcome setupFrom(const std::filesystem::path& program, const Strings& args) const;

  // What the stand-ins receive in a complete install, in order (argv, the
  // program name first). `quotedRoot` is the install directory as it must
  // stand between single quotes in a script.
  std::vector<Strings> expectedCalls(std::string_view quotedRoot) const;
  std::vector<Strings> receivedCalls() const;

  FakeTools tools;
  const bool realMsiexec;

 private:
  TempDir temp_;

 public:
  const std::filesystem::path programFiles, programData, bin;
  const std::string root, data, tunnel, powershell;

 private:
  std::string systemPowershell_;  // the prefix's own, while the stand-in runs
  Strings env_;
};

struct ServiceInfo {
  DWORD state = 0;  // 0: not registered
  DWORD processId = 0;
  DWORD type = 0, startType = 0, errorControl = 0;
  std::string commandLine, displayName, account, description;
};

ServiceInfo readService(const wchar_t* name);

// Waits (at most 30 s) until the service reports RUNNING.
bool eventuallyRunning(const wchar_t* name);

// The uninstall entry's values: name to (type, text); nullopt without key.
std::optional<std::map<std::string, std::pair<DWORD, std::string>>> readUninstallEntry();

// Every file of the tree the setup program carries, by relative path.
std::map<std::string, std::string> payloadFiles();

// The command line the agent service's process saw, split as Windows
// splits it; empty until it has noted its start.
Strings agentStart(const std::string& root);

}  // namespace tavrin::test
