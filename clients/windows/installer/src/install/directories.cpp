/*
 * Makes three directories, sets their access rules with icacls and keeps them held while that goes
 * on. icacls takes a path, not a handle, so each run is followed by a check through the hold that
 * the path's directory has not become a link. The holds travel in InstallDirectories from
 * prepareDirectories to the release functions, which check once more before letting go. An error
 * on the way destroys the local holds, so a failed preparation leaves nothing held, though
 * directories already made and rules already set remain.
 */
#include "install/directories.h"

#include <initializer_list>
#include <utility>

#include "base/directory_security.h"
#include "base/install_commands.h"
#include "base/paths.h"
#include "host/files/entries.h"
#include "host/files/files.h"
#include "host/files/occupant.h"
#include "host/files/remove.h"
#include "host/files/tree_walk.h"
#include "host/processes/runner.h"

namespace tavrin {
namespace {

Status acl(std::string_view path, std::initializer_list<std::string_view> grants) {
  return runSystemTool("icacls.exe", aclArguments(path, grants));
}

Status check(const HeldDirectory& dir, const DirectoryHooks& hooks) {
  if (Status s = checkHeldDirectory(dir.hold.get(), dir.path); !s) return s;
  if (hooks.checked) hooks.checked(dir.path);
  return success();
}

// A run of icacls on `dir`, then the check of what it ran on.
Status runOn(const HeldDirectory& dir, const DirectoryHooks& hooks, Status run) {
  // The tool has already run here, as its result is an argument. A failed run is returned as it
  // is, without the check.
  if (!run) return run;
  return check(dir, hooks);
}

// Reads what the tunnel's last look needs of one entry below it.
Result<BelowEntry> lookAt(const WalkEntry& e) {
  // One name and no target are what an ordinary entry has; only files and links are looked at
  // further.
  BelowEntry seen{e.entry, 1, {}};
  if (kindOf(e.entry) == EntryKind::file) {
    Result<std::uint32_t> names = namesOf(e.handle);
    if (!names) return std::move(names).error();
    seen.names = *names;
  }
  if (kindOf(e.entry) == EntryKind::link) {
    Result<std::string> target = linkTarget(e.handle);
    // An unreadable target is no error here: the entry is still a link, and this text stands in
    // for the target in the message.
    seen.target = target ? *target : "(unreadable: " + target.error().text + ")";
  }
  return seen;
}

// The tunnel's last look after its icacls run: no entry below it may be a
// link that the run's propagation followed or rewrote.
Status noLinkBelow(const HeldDirectory& dir, const DirectoryHooks& hooks) {
  WalkVisitor visit;
  visit.before = [&hooks](const WalkEntry& e) -> Result<Descent> {
    // The tunnel directory itself, which runOn has just checked.
    if (e.depth == 0) return Descent::enter;
    Result<BelowEntry> seen = lookAt(e);
    if (!seen) return fileError("open", e.path(), std::move(seen).error());
    // Runs before the verdict, so what the hook changes in `seen` is what gets judged.
    if (hooks.below) hooks.below(e.path(), *seen);
    // An empty text means the entry is no link; any other text ends the walk as its error.
    if (std::string text = linkBelowText(seen->entry, seen->names, seen->target); !text.empty())
      return fileError("open", e.path(), fail(std::move(text)));
    return Descent::enter;
  };
  visit.after = [](const WalkEntry&) { return success(); };
  // Gone meanwhile: no link.
  visit.failed = [](std::string_view path, const Error& error) -> Status {
    // An entry deleted between its listing and its opening cannot be a link any more, so the walk
    // goes on.
    if (isNotFound(error)) return success();
    return fileError("open", path, error);
  };
  return walkTreeFrom(dir.hold.get(), dir.path, listingAccess, visit);
}

Result<HeldDirectory> protectedDirectory(std::string_view path, ProtectedFolder folder,
                                         const DirectoryHooks& hooks) {
  // Only the parent is made here; the last part of the path is left to secureDirectory, which has
  // to tell a directory that existed from a new one.
  if (Status s = createDirectories(directoryPart(path)); !s) return std::move(s).error();
  Result<SecuredDirectory> dir = secureDirectory(path, folder, hooks.secure);
  if (!dir) return std::move(dir).error();
  // Needs the hold, so it comes before the hold is moved into `held`.
  Result<UniqueHandle> occupant = occupy(dir->hold.get(), path);
  if (!occupant) return std::move(occupant).error();
  HeldDirectory held{std::string(path),         std::move(dir->hold),
                     std::move(*occupant),      dir->existed,
                     std::move(dir->movedAside), std::move(dir->movedAsideOwner)};
  // Became a link before the occupant was in: from now on it cannot.
  if (Status s = check(held, hooks); !s) return std::move(s).error();
  return held;
}

}  // namespace

Result<InstallDirectories> prepareDirectories(std::string_view root, std::string_view data,
                                              std::string_view tunnel,
                                              const DirectoryHooks& hooks) {
  InstallDirectories dirs;
  if (Status s = createDirectories(root); !s) return std::move(s).error();
  Result<UniqueFile> held = holdDirectory(root);
  if (!held) return std::move(held).error();
  dirs.root = {std::string(root), std::move(*held), {}, false, {}, {}};
  Result<HeldDirectory> dir = protectedDirectory(data, ProtectedFolder::data, hooks);
  if (!dir) return std::move(dir).error();
  dirs.data = std::move(*dir);
  dir = protectedDirectory(tunnel, ProtectedFolder::tunnel, hooks);
  if (!dir) return std::move(dir).error();
  dirs.tunnel = std::move(*dir);

  // Each acl call runs before runOn is entered, and the first failure keeps the later runs from
  // starting. The order matters: LocalService gets its modify right on the tunnel only after all
  // three directories are held.
  if (Status s = runOn(dirs.root, hooks, acl(root, {usersReadGrant})); !s) return std::move(s).error();
  if (Status s = runOn(dirs.data, hooks, acl(data, {})); !s) return std::move(s).error();
  if (Status s = runOn(dirs.tunnel, hooks, acl(tunnel, {localServiceModifyGrant})); !s)
    return std::move(s).error();
  // Comes straight after the tunnel's run, so a link found below it stops the work before the last
  // run on root.
  if (Status s = noLinkBelow(dirs.tunnel, hooks); !s) return std::move(s).error();
  if (Status s = runOn(dirs.root, hooks, runSystemTool("icacls.exe", serviceReadArguments(root)));
      !s)
    return std::move(s).error();
  return dirs;
}

std::vector<std::string> movedAsideNotes(const InstallDirectories& dirs) {
  std::vector<std::string> notes;
  // The root is left out: it is never moved aside, and its two fields stay empty.
  for (const HeldDirectory* dir : {&dirs.data, &dirs.tunnel}) {
    if (dir->movedAside.empty()) continue;
    notes.push_back("moved aside: " + dir->path + " (owner " + dir->movedAsideOwner + ") to " +
                    dir->movedAside);
  }
  return notes;
}

Status releaseDirectories(InstallDirectories& dirs, const DirectoryHooks& hooks) {
  // Taking everything out first leaves `dirs` empty even when a check fails. The holds end when
  // `held` goes out of scope, after the checks; in each directory the occupant goes before the
  // hold, being declared after it.
  const InstallDirectories held = std::exchange(dirs, {});
  for (const HeldDirectory* dir : {&held.root, &held.data, &held.tunnel}) {
    // An empty hold is what releaseInstallDirectory leaves for the root.
    if (!dir->hold) continue;  // released already
    if (Status s = check(*dir, hooks); !s) return s;
  }
  return success();
}

Status releaseInstallDirectory(InstallDirectories& dirs, const DirectoryHooks& hooks) {
  // Call it while the root is still held, so once and before releaseDirectories: an empty hold is
  // not passed by here. The check's result is made before `root` is destroyed, so the hold lasts
  // through the check and ends on return, passed or not.
  const HeldDirectory root = std::exchange(dirs.root, {});
  return check(root, hooks);
}

}  // namespace tavrin
