// Directories that nobody but the system and administrators may touch, made
// safe against whatever a local user prepared in their place beforehand.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/directory_security.h"
#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

// Enables the backup, restore and take-ownership privileges of this
// process's token (an elevated administrator holds them, disabled): with
// them and backup semantics an administrator can open, read the owner of,
// and take over what another user made and denied them everything on.
// Fails unless all three are held.
Status enableTakeOverPrivileges();

struct SecuredDirectory {
  // Opened without following links and held so that nobody else can open
  // the directory for writing or deleting (so nobody can rename, delete or
  // turn it into a link); access rules can still be set and files created
  // inside.
  UniqueFile hold;
  bool existed = false;
};

// Told of each entry below the directory taken over and of what was done
// with it, once it is done. Only tests pass one: the owners and rules a
// take-over sets are all it leaves, and where those are not kept (Wine keeps
// no security descriptor) this is what shows that the walk ran and reached
// every entry.
using TakeOverHook = std::function<void(std::string_view path, TakeOver done)>;

// Makes `path` (its parent must exist) a directory with the security
// descriptor `sddl`. A missing one is created with it in the creating call,
// so it is never open to anyone else. An existing one is opened without
// following links (a link there is refused) and, through that handle, gets
// the owner and the protected DACL of `sddl` in one call; then what others
// put inside it is taken over (see takeOverEntries). Errors read
// "mkdir|open|remove <path>: <message>". `taken` goes to takeOverEntries.
Result<SecuredDirectory> secureDirectory(std::string_view path, std::string_view sddl,
                                         const TakeOverHook& taken = {});

// Takes over every entry below the directory `root`, walking it by handle
// and never following a link: a link is removed as the link itself; an
// entry that neither LocalSystem nor Administrators own gets the owner
// Administrators and only the rules it inherits; what they own is left
// exactly as it is. Errors read "open|remove <path>: <message>".
Status takeOverEntries(std::string_view root, const TakeOverHook& taken = {});

// A security descriptor from SDDL text.
Result<UniqueLocal> securityDescriptor(std::string_view sddl);

// The owner of the object behind `handle` as SID text ("S-1-5-32-544").
Result<std::string> ownerOf(HANDLE handle);

// Makes Administrators the owner of the object behind `handle` and leaves it
// only the rules it inherits from its parent.
Status takeOver(HANDLE handle);

}  // namespace tavrin
