// A throwaway machine for runs of the built setup program: program-files
// and program-data folders of its own under a temporary folder, the test
// tool standing in for PowerShell and icacls (and for msiexec, unless the
// real one is asked for), all set in this process's environment so that
// every program the test starts meanwhile inherits them. It starts from no
// product services, no uninstall entry and no WireGuard, whatever an earlier
// test program (perhaps one that was killed) left; and once the owner goes,
// nothing is left behind: the services, the uninstall entry, WireGuard, the
// deletions scheduled for the next restart and the folders go, and the
// prefix's own PowerShell comes back.
//
// Wine sets SystemRoot afresh in every process it starts (and, as Windows
// does, ProgramFiles from ProgramW6432), so the stand-in PowerShell takes
// the place of the prefix's own for the lifetime of the owner.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/environment.h"
#include "support/fake_tool.h"
#include "support/pending_renames.h"
#include "support/process.h"

namespace tavrin::test {

// The test tool in place of the prefix's own PowerShell for as long as the
// owner lives. The original waits beside it, under a name of its own, so
// that the next owner puts it back if this one's program was killed.
class SystemPowershell {
 public:
  explicit SystemPowershell(const FakeTools& tools);
  ~SystemPowershell();
  SystemPowershell(const SystemPowershell&) = delete;
  SystemPowershell& operator=(const SystemPowershell&) = delete;

 private:
  std::filesystem::path path_, saved_;
};

// Removes the product's services and uninstall entry.
void removeProductRegistrations();

// Uninstalls the sample WireGuard package, if it is installed (by its
// product code, so that no copy of the package is needed).
void removeSampleWireguard();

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

  // Runs `program` (the built setup program unless given) with `args`.
  Outcome setup(const std::vector<std::string>& args) const;
  Outcome setupFrom(const std::filesystem::path& program,
                    const std::vector<std::string>& args) const;

  FakeTools tools;
  const bool realMsiexec;

 private:
  ScopedPendingRenames pending_;
  TempDir temp_;

 public:
  const std::filesystem::path programFiles, programData, bin;
  // Install, data and tunnel directories, and the path where the setup
  // program runs PowerShell, as the setup program forms them.
  const std::string root, data, tunnel, powershell;

 private:
  SystemPowershell powershell_;
  ScopedEnv programFilesEnv_, programW6432Env_, programDataEnv_, pathEnv_, overridesEnv_;
};

}  // namespace tavrin::test
