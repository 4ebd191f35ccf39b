// One setup at a time on a machine, whichever session or user starts it:
// two setups side by side would stop the same services and write the same
// files.
#pragma once

#include "host/win/handles.h"

namespace tavrin {

struct SetupLock {
  // Another setup holds the lock: this run must touch nothing.
  bool busy = false;
  // Held for the rest of the run; empty where no lock could be had safely.
  UniqueNamespace space;
  UniqueHandle mutex;
};

// Where the system has private namespaces (every Windows since Vista), the
// lock is a mutex in a namespace whose boundary holds the Administrators
// group: only a process with that group in its token can create the
// namespace, and only LocalSystem and administrators may open it or the
// mutex, so no local user and no service account can create or hold the
// lock. Where the system has none (Wine), a mutex under Global\ with the
// same rules stands in, and a mutex found under that name counts as another
// setup's only when its owner is Administrators or LocalSystem: a name that
// someone else took first leaves this run unguarded, never blocked. The
// stand-in also serves where the namespace cannot be had.
SetupLock takeSetupLock();

// The Global\ name of the stand-in mutex.
inline constexpr wchar_t setupLockGlobalName[] = L"Global\\Tavrin-Setup";

}  // namespace tavrin
