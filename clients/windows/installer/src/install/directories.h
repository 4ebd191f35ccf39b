// The install, data and tunnel directories and their access rules: made,
// held, and checked for links between the runs of icacls that name them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/file_entry.h"
#include "base/result.h"
#include "host/security/secure_directory.h"
#include "host/win/handles.h"

namespace tavrin {

struct HeldDirectory {
  std::string path;
  // See holdDirectory: nobody else can rename or delete it meanwhile.
  UniqueFile hold;
  // For the data and tunnel directories, see occupy: a handle to the
  // directory opened before cannot make it a link meanwhile. Gone before the
  // hold ends.
  UniqueHandle occupant;
  // The data or tunnel directory was the product's already and was kept
  // (neither missing nor moved aside).
  bool existed = false;
  // Someone else's directory that stood at the path: its new path and its
  // owner (SID text); empty when there was none.
  std::string movedAside;
  std::string movedAsideOwner;
};

struct InstallDirectories {
  HeldDirectory root, data, tunnel;
};

// An entry below the tunnel directory as its last look sees it.
struct BelowEntry {
  FileEntry entry;
  std::uint32_t names = 1;
  std::string target;  // read only from a reparse point
};

// What the tests can see and steer; production passes none.
struct DirectoryHooks {
  SecureHooks secure;  // for the data and the tunnel directory
  // Each check that a held directory is still a plain directory, once it
  // has passed.
  std::function<void(std::string_view path)> checked;
  // Each entry below the tunnel directory, as its last look read it and
  // before it is judged: Wine makes no link, so a test marks one here.
  std::function<void(std::string_view path, BelowEntry& seen)> below;
};

// Creates the three directories and sets their access rules, and holds
// each from the moment it exists:
// 1. `root` with every missing ancestor; `data` and `tunnel` with theirs
//    and secureDirectory (neither gives LocalService anything yet), each
//    then kept from being empty by an occupant file (see occupy) and
//    checked once it is.
// 2. The four icacls runs, in their order, by path: root, data, tunnel
//    (which gives LocalService modify), root again (LocalService read).
//    Right after each run, the directory it named is checked through its
//    hold: an attribute-only open, which no hold keeps out, could have made
//    it a link that the run then followed. After the tunnel's run, a walk
//    from its hold confirms that no entry below it is a link (a reparse
//    point, or a file with more than one name), which that run's
//    propagation would have reached ("open <entry>: a link to <target>",
//    "open <entry>: a file with <n> names").
// The first error ends it; a link reads "open <path>: a link, not a
// directory".
Result<InstallDirectories> prepareDirectories(std::string_view root, std::string_view data,
                                              std::string_view tunnel,
                                              const DirectoryHooks& hooks = {});

// For the run's record, one line for each directory that was someone
// else's and was moved aside: "moved aside: <path> (owner <SID>) to <new
// path>".
std::vector<std::string> movedAsideNotes(const InstallDirectories& dirs);

// Checks each held directory a last time and ends the holds, checked or
// not; the occupants go first.
Status releaseDirectories(InstallDirectories& dirs, const DirectoryHooks& hooks = {});

// The same for the install directory alone, before anything is renamed
// into it (a rename opens the folder for adding entries, which its hold
// would refuse); releaseDirectories then passes it by.
Status releaseInstallDirectory(InstallDirectories& dirs, const DirectoryHooks& hooks = {});

}  // namespace tavrin
