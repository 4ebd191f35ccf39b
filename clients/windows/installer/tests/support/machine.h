// A throwaway machine for runs of the built setup program: program-files
// and program-data folders of its own under a temporary folder, the test
// tool standing in for PowerShell and icacls (and for msiexec, unless the
// real one is asked for), all set in this process's environment so that
// every program the test starts meanwhile inherits them; and, once the
// owner goes, nothing left behind: the services, the uninstall entry,
// WireGuard and the folders go, and the prefix's own tools come back.
//
// Wine sets SystemRoot afresh in every process it starts (and, as Windows
// does, ProgramFiles from ProgramW6432), and the setup program runs icacls
// and msiexec from the system directory, so the stand-ins take the places of
// the prefix's own for the lifetime of the owner. Decoys of the same names
// lie in a folder that PATH lists first: a call that reaches one shows in
// the journal with the decoy's path. (Wine runs the stand-ins in the system
// directory only with the load order that tools/lib/common.sh sets.)
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/environment.h"
#include "support/fake_tool.h"
#include "support/process.h"

namespace tavrin::test {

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
  TempDir temp_;

 public:
  const std::filesystem::path programFiles, programData, bin;
  // Install, data and tunnel directories, and the paths where the setup
  // program runs PowerShell, icacls and msiexec, as the setup program forms
  // them.
  const std::string root, data, tunnel, powershell, icacls, msiexec;

 private:
  // The prefix's own tools, while the stand-ins run.
  struct Saved {
    std::string path, bytes;
  };
  std::vector<Saved> saved_;
  ScopedEnv programFilesEnv_, programW6432Env_, programDataEnv_, pathEnv_;
};

}  // namespace tavrin::test
