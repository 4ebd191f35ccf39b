// What the data and tunnel directories' security is as they are made or
// re-secured, and what becomes of such a directory, and of an entry inside
// it, that is not wholly the product's: pure texts and decisions, so that
// what Wine cannot store (security descriptors, owners) or make (links) is
// checked too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/file_entry.h"

namespace tavrin {

inline constexpr std::string_view localSystemSid = "S-1-5-18";
inline constexpr std::string_view localServiceSid = "S-1-5-19";
inline constexpr std::string_view administratorsSid = "S-1-5-32-544";

// The two directories under the program-data folder that install makes safe.
enum class ProtectedFolder {
  data,    // the device identity and login data: the agent's (LocalSystem)
  tunnel,  // the tunnel's state: also the FRP service's (LocalService)
};

// The security the data and the tunnel directory are each created with, or
// re-secured to through the handle that holds them: owner Administrators; a protected DACL (nothing
// inherited from the program-data folder) giving LocalSystem and
// Administrators full control, inherited by every file and sub-directory
// below. As SDDL text. The tunnel directory gets no more: LocalService's
// modify rule comes from its icacls run, after which nothing acts on the
// directory by its path, so that until then LocalService cannot turn the
// (perhaps empty) directory into a mount point that the run would follow.
std::string folderSecurity();

// What an entry of someone else's inside such a directory is given when it
// is taken over, on that one object: owner Administrators and the
// directory's inheritable rules as inherited ones (for a sub-directory still
// inheritable; for a file applying to it alone). As SDDL text.
std::string takenOverSecurity(bool directory);

// What is done with a data or tunnel directory that exists already.
enum class Existing {
  use,          // the product's: re-secured and kept with its contents
  moveAside,    // someone else's: renamed aside, and a new one made
};

// From the directory's owner: the product's when LocalSystem,
// Administrators or `creator` owns it, `creator` being the owner that an
// object this run creates receives (for an elevated administrator the
// token's default owner, Administrators; never the person's own account,
// which owns what their unelevated programs made). Anything else was made
// by someone else, whose earlier handles would keep their rights, so it is
// never used.
Existing existingFolderDecision(std::string_view owner, std::string_view creator);

enum class TakeOver {
  keep,      // the product's own: left exactly as it is
  takeOver,  // someone else's: owner Administrators and inherited rules, on that object only
  remove,    // removed as the entry itself, never entered and never given new security
};

// What happens to an entry below the data or tunnel directory, from its
// owner's SID text, its attributes and reparse tag as read without
// following a link, and its number of names (hard links). A reparse point
// of any tag is removed: it could lead anywhere or hand the opens to a
// filter. A file with more than one name is removed: its owner and rules
// are also those of the names outside the tree. What LocalSystem or
// Administrators own is kept, and in the tunnel directory the files
// LocalService (the FRP service) owns; its folders are taken over, so that
// it cannot make one a mount point before its rule on the tunnel is set.
TakeOver takeOverDecision(ProtectedFolder folder, std::string_view owner, const FileEntry& entry,
                          std::uint32_t links);

// What stands against an entry found below the tunnel directory after its
// icacls run, when nothing there may be a link any more: "" when it is
// none; "a link to <target>" for a reparse point (`target` as read from it,
// or what reading it answered); "a file with <n> names" for a hard link.
std::string linkBelowText(const FileEntry& entry, std::uint32_t links, std::string_view target);

}  // namespace tavrin
