// The backup, restore and take-ownership privileges, enabled only around the
// work that needs them: a token that lacks one simply goes without it, and
// no child process ever starts with them enabled (a child's token copies
// the enabled state).
#pragma once

#include <vector>

#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

// While it lives, this process's token has SeBackupPrivilege,
// SeRestorePrivilege and SeTakeOwnershipPrivilege enabled, as far as it
// holds them (an elevated administrator holds all three, disabled): with
// them and backup intent an administrator can open, read the owner of, and
// take over or rename what another user made and denied them everything
// on. Going out of scope puts each back as it was before.
class TakeOverPrivileges {
 public:
  TakeOverPrivileges() = default;
  TakeOverPrivileges(TakeOverPrivileges&&) noexcept = default;
  TakeOverPrivileges& operator=(TakeOverPrivileges&& other) noexcept;
  ~TakeOverPrivileges();

 private:
  friend Result<TakeOverPrivileges> enableTakeOverPrivileges();
  void restore() noexcept;

  UniqueHandle token_;
  // TOKEN_PRIVILEGES as AdjustTokenPrivileges reported the earlier state.
  std::vector<unsigned char> previous_;
};

// Errors read "enable privileges: <message>"; a privilege the token does
// not hold is no error.
Result<TakeOverPrivileges> enableTakeOverPrivileges();

}  // namespace tavrin
