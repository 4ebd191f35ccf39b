// The data and tunnel directories: nobody but the system and administrators
// may touch them, whatever a local user prepared in their place beforehand.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/directory_security.h"
#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

struct SecuredDirectory {
  // Opened without following links and held so that nobody else can open
  // the directory for writing or deleting, so nobody can rename or delete
  // it; rules can still be set and files created inside. (An open for
  // attributes is never held off, so the hold does not keep it from
  // becoming a link: see checkHeldDirectory.)
  UniqueFile hold;
  // It was there before, it was the product's, and it was kept.
  bool existed = false;
  // Someone else's directory stood at the path and was renamed to this one;
  // its owner as SID text, for the record.
  std::string movedAside;
  std::string movedAsideOwner;
};

// Told of each entry below a directory that was kept, and of what was done
// with it, once it is done.
using TakeOverHook = std::function<void(std::string_view path, TakeOver done)>;

// What the tests can see and steer. Production passes none. Wine keeps no
// owners (everything reads as the prefix's user), so the owner that decides
// an existing directory's fate goes through `owner`, which a test may
// replace to reach the branch Windows takes for someone else's directory.
struct SecureHooks {
  std::function<void(std::string_view path, std::string& owner)> owner;
  TakeOverHook taken;
  // Given what each call that creates the directory is given, just before
  // it: Wine keeps no descriptor to read back afterwards.
  std::function<void(std::string_view path, const SECURITY_ATTRIBUTES& attributes)> creating;
};

// Makes `path` (its parent must exist) the directory `folder`, with the
// security of folderSecurity().
// - A missing one is created with it in the creating call.
// - An existing one is looked at without following a link (a link or a file
//   there is refused). When someone else owns it (existingFolderDecision),
//   it is renamed aside through a handle, never entered or changed, and a
//   new one is created: handles opened to the old one before reach only
//   the old one. When the product's side owns it, it gets the security
//   through the handle that holds it (that one object, nothing propagated)
//   and the entries below are seen to (takeOverEntries); their bytes stay.
// The backup, restore and take-ownership privileges are enabled for the
// existing one only, and put back before this returns. Errors read
// "mkdir|open|remove <path>: <message>".
Result<SecuredDirectory> secureDirectory(std::string_view path, ProtectedFolder folder,
                                         const SecureHooks& hooks = {});

// Walks the directory open as `root` (`path` names it in texts) from that
// handle, never by its path and never following a link, and deals with
// each entry below it as takeOverDecision says: a reparse point or a file
// with a second name is removed as the entry itself; someone else's entry
// gets takenOverSecurity() on that one object; the product's is left
// exactly as it is. Errors read "open|remove <path>: <message>".
Status takeOverEntries(HANDLE root, std::string_view path, ProtectedFolder folder,
                       const TakeOverHook& taken = {});

// A security descriptor from SDDL text.
Result<UniqueLocal> securityDescriptor(std::string_view sddl);

// The owner of the object behind `handle` as SID text ("S-1-5-32-544").
Result<std::string> ownerOf(HANDLE handle);

// The owner (as SID text) that an object this process creates in the
// folder `parent` receives, read from one: a hidden file named `leaf` and
// a fresh suffix (freshSuffix), deleted as its handle closes. On Windows
// that is the token's default owner; Wine gives every file the prefix's
// user, whatever the token says.
Result<std::string> creatorOwner(std::string_view parent, std::string_view leaf);

}  // namespace tavrin
