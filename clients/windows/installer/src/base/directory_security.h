// What the data and tunnel directories' security ends as, and what becomes
// of an entry that someone else put inside them: pure texts and decisions,
// so that what Wine cannot store (security descriptors) or make (links) is
// checked too.
#pragma once

#include <string>
#include <string_view>

#include "base/file_entry.h"

namespace tavrin {

// Owner Administrators; a protected DACL (nothing inherited from the
// program-data folder) giving LocalSystem and Administrators full control,
// inherited by every file and sub-directory below. As SDDL text.
std::string dataDirectorySecurity();

// The same, and LocalService modify: the FRP service runs as LocalService
// and writes there.
std::string tunnelDirectorySecurity();

// Owner Administrators and an empty DACL that takes in the rules inherited
// from the parent: what an entry someone else made inside those directories
// is left with.
std::string takenOverSecurity();

inline constexpr std::string_view localSystemSid = "S-1-5-18";
inline constexpr std::string_view administratorsSid = "S-1-5-32-544";

enum class TakeOver {
  keep,      // the product's own (or the system's): left exactly as it is
  takeOver,  // made by someone else: owner Administrators, inherited rules only
  remove,    // a link: removed as a link, never followed
};

// What happens to an entry below the data or tunnel directory, from its
// owner's SID text and its attributes as read without following a link.
TakeOver takeOverDecision(std::string_view owner, const FileEntry& entry);

}  // namespace tavrin
