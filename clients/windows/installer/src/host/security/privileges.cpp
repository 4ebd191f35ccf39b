/*
 * Enabling asks Windows for the earlier state in the same call that changes the token, and the
 * object keeps that state beside the token handle for its destructor to apply. The stored state
 * marks the object as armed, so default-built, moved-from and half-enabled objects restore
 * nothing.
 */
#include "host/security/privileges.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <utility>

#include "host/win/win_error.h"

namespace tavrin {

TakeOverPrivileges& TakeOverPrivileges::operator=(TakeOverPrivileges&& other) noexcept {
  if (this != &other) {
    // Puts back what this object enabled before its token handle is replaced; afterwards the state
    // needed for that would be lost.
    restore();
    token_ = std::move(other.token_);
    previous_ = std::move(other.previous_);
  }
  return *this;
}

TakeOverPrivileges::~TakeOverPrivileges() { restore(); }

void TakeOverPrivileges::restore() noexcept {
  if (!token_ || previous_.empty()) return;
  // The earlier state lists only what the enabling changed.
  static_cast<void>(::AdjustTokenPrivileges(
      token_.get(), FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(previous_.data()), 0, nullptr,
      nullptr));
  // Makes a second call do nothing, since the destructor runs restore() again after a move
  // assignment.
  previous_.clear();
}

Result<TakeOverPrivileges> enableTakeOverPrivileges() {
  const auto failed = [](Error cause) {
    std::string text = "enable privileges: " + cause.text;
    return wrap(std::move(text), std::move(cause));
  };
  // Until previous_ is filled at the end, each early return just closes the token.
  TakeOverPrivileges enabled;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                          enabled.token_.put()))
    return failed(lastError());
  constexpr DWORD count = 3;
  const wchar_t* names[count] = {SE_BACKUP_NAME, SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME};
  // The struct declares a single array element, so room for three is computed: 4 + 3 * 12 = 40
  // bytes.
  constexpr std::size_t size = offsetof(TOKEN_PRIVILEGES, Privileges) + count * sizeof(LUID_AND_ATTRIBUTES);
  alignas(TOKEN_PRIVILEGES) unsigned char wanted[size]{};
  auto* privileges = reinterpret_cast<TOKEN_PRIVILEGES*>(wanted);
  privileges->PrivilegeCount = count;
  for (DWORD i = 0; i < count; ++i) {
    if (!::LookupPrivilegeValueW(nullptr, names[i], &privileges->Privileges[i].Luid))
      return failed(lastError());
    privileges->Privileges[i].Attributes = SE_PRIVILEGE_ENABLED;
  }
  // The same size is enough, as at most the three requested privileges can be reported back.
  std::vector<unsigned char> previous(size);
  DWORD length = 0;
  if (!::AdjustTokenPrivileges(enabled.token_.get(), FALSE, privileges, size,
                               reinterpret_cast<TOKEN_PRIVILEGES*>(previous.data()), &length))
    return failed(lastError());
  // ERROR_NOT_ALL_ASSIGNED: the token lacks one; the others are enabled, and
  // the work goes on with what the token is allowed.
  if (const DWORD code = ::GetLastError(); code != ERROR_SUCCESS && code != ERROR_NOT_ALL_ASSIGNED)
    return failed(windowsError(code));
  enabled.previous_ = std::move(previous);
  return enabled;
}

}  // namespace tavrin
