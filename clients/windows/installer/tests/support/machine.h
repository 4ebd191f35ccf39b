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
// does, ProgramFiles from ProgramW6432), and the setup program runs icacls
// and msiexec from the system directory, so the stand-ins take the places of
// the prefix's own for the lifetime of the owner. Decoys of the same names
// lie in a folder that PATH lists first: a call that reaches one shows in
// the journal with the decoy's path. (Wine runs the stand-ins in the system
// directory only with the load order that tools/lib/common.sh sets.)
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/environment.h"
#include "support/fake_tool.h"
#include "support/pending_renames.h"
#include "support/process.h"

namespace tavrin::test {

// The test tool in place of one of the prefix's own tools (a full path in
// the system directory) for as long as the owner lives. The original waits
// beside it, under a name of its own, so that the next owner puts it back if
// this one's program was killed.
class SystemStandIn {
 public:
  SystemStandIn(const FakeTools& tools, std::filesystem::path path);
  ~SystemStandIn();
  SystemStandIn(const SystemStandIn&) = delete;
  SystemStandIn& operator=(const SystemStandIn&) = delete;

 private:
  std::filesystem::path path_, saved_;
};

// Where the setup program runs PowerShell, icacls and msiexec.
std::filesystem::path systemPowershellPath();
std::filesystem::path systemToolPath(std::string_view name);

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

  // Runs `program` (the built setup program unless given) with `args` and
  // Wine's event log channel on. A run that ends with another status than
  // `expected` (or another standard error than `expectedErr`, when given)
  // prints why (support/setup_run.h), and runs once more, saying so, only
  // where the journal proves that its failing step's stand-in never
  // started.
  Outcome setup(const std::vector<std::string>& args, std::uint32_t expected = 0,
                std::string_view expectedErr = {}) const;
  Outcome setupFrom(const std::filesystem::path& program, const std::vector<std::string>& args,
                    std::uint32_t expected = 0, std::string_view expectedErr = {}) const;
  // What Wine printed during the last run (the one run again, when it was).
  const std::string& lastRunWineDebug() const { return lastRunWineDebug_; }

  FakeTools tools;
  const bool realMsiexec;

 private:
  ScopedPendingRenames pending_;
  TempDir temp_;

 public:
  const std::filesystem::path programFiles, programData, bin;
  // Install, data and tunnel directories, and the paths where the setup
  // program runs PowerShell, icacls and msiexec, as the setup program forms
  // them.
  const std::string root, data, tunnel, powershell, icacls, msiexec;

 private:
  SystemStandIn powershell_, icacls_;
  mutable std::string lastRunWineDebug_;
  std::optional<SystemStandIn> msiexec_;
  ScopedEnv programFilesEnv_, programW6432Env_, programDataEnv_, pathEnv_;
};

}  // namespace tavrin::test
