#include "host/processes/setup_lock.h"

#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include <utility>

#include "base/setup_lock_choice.h"

namespace tavrin {
namespace {

constexpr wchar_t boundaryName[] = L"Tavrin-Setup";
constexpr wchar_t namespaceAlias[] = L"Tavrin-Setup";
constexpr wchar_t mutexName[] = L"Tavrin-Setup\\Setup";
// Only LocalSystem and administrators may open the namespace or the mutex;
// the mutex is owned by the Administrators group, whoever of them made it.
constexpr wchar_t namespaceSecurity[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)";
constexpr wchar_t mutexSecurity[] = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

// Security attributes from SDDL, valid while the owner lives.
struct Attributes {
  UniqueLocal descriptor;
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};

  explicit Attributes(const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &sd,
                                                               nullptr)) {
      descriptor.reset(sd);
      sa.lpSecurityDescriptor = sd;
    }
  }
  explicit operator bool() const { return sa.lpSecurityDescriptor != nullptr; }
};

// A new mutex under `name`: held, busy (someone made it first) or neither.
SetupLock createMutex(const wchar_t* name, Attributes& attributes) {
  SetupLock lock;
  lock.mutex.reset(::CreateMutexW(&attributes.sa, FALSE, name));
  lock.busy = lock.mutex && ::GetLastError() == ERROR_ALREADY_EXISTS;
  return lock;
}

bool ownedByAdministrators(HANDLE object) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &sd) != ERROR_SUCCESS) {
    return false;
  }
  const UniqueLocal owned(sd);
  return ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
         ::IsWellKnownSid(owner, WinLocalSystemSid);
}

// The stand-in where private namespaces do not exist.
SetupLock globalLock() {
  Attributes attributes(mutexSecurity);
  if (!attributes) return {};
  SetupLock lock = createMutex(setupLockGlobalName, attributes);
  if (lock.busy && !ownedByAdministrators(lock.mutex.get())) return {};
  if (lock.busy) lock.mutex.reset();
  return lock;
}

struct Namespace {
  UniqueNamespace space;
  bool made = false;  // created by this setup, not opened
};

// The namespace of all setups: made by the first, opened by the others.
// An open can miss a namespace whose maker has just ended; then it is made
// again.
Namespace setupNamespace(HANDLE boundary) {
  Attributes attributes(namespaceSecurity);
  if (!attributes) return {};
  for (int attempt = 0; attempt < 3; ++attempt) {
    UniqueNamespace space(::CreatePrivateNamespaceW(&attributes.sa, boundary, namespaceAlias));
    if (space) return {std::move(space), true};
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return {};
    space.reset(::OpenPrivateNamespaceW(boundary, namespaceAlias));
    if (space) return {std::move(space), false};
  }
  return {};
}

}  // namespace

SetupLock takeSetupLock() {
  // Wine has no private namespaces: no boundary descriptor, and calling
  // CreatePrivateNamespaceW there would end the process.
  UniqueBoundary boundary(::CreateBoundaryDescriptorW(boundaryName, 0));
  if (!boundary) return globalLock();
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof(administrators);
  if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size)) {
    return globalLock();
  }
  // Adding may move the descriptor.
  HANDLE descriptor = boundary.release();
  const BOOL added = ::AddSIDToBoundaryDescriptor(&descriptor, administrators);
  boundary.reset(descriptor);
  if (!added) return globalLock();
  Attributes attributes(mutexSecurity);
  if (!attributes) return globalLock();
  for (int retries = 0;; ++retries) {
    Namespace space = setupNamespace(boundary.get());
    if (!space.space) return globalLock();
    SetupLock lock = createMutex(mutexName, attributes);
    // No mutex could be made at all: unguarded, as ever.
    if (!lock.mutex) return lock;
    switch (lockChoice(space.made, !lock.busy, retries)) {
      case LockChoice::hold:
        lock.space = std::move(space.space);
        return lock;
      case LockChoice::busy:
        // Nothing is kept while the person reads that another setup runs.
        return SetupLock{true, {}, {}};
      case LockChoice::retry:
        break;  // the mutex goes first, then the namespace, as they close here
    }
    lock.mutex.reset();
    space.space.reset();
    ::Sleep(lockRetryMilliseconds);
  }
}

}  // namespace tavrin
