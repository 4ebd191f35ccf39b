#include "host/security/secure_directory.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "base/paths.h"

#include "host/files/entries.h"
#include "host/files/file_read.h"
#include "host/files/move_aside.h"
#include "host/files/remove.h"
#include "host/files/tree_walk.h"
#include "host/security/privileges.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

// Owner and DACL of `sddl` set on the one object behind `handle`, in one
// call: no automatic propagation to what lies below (which would reach
// files outside through their other names), no lookup of a parent by name.
// A "P" in the DACL keeps the parent's rules out.
Status setSecurity(HANDLE handle, std::string_view sddl) {
  Result<UniqueLocal> sd = securityDescriptor(sddl);
  if (!sd) return std::move(sd).error();
  if (!::SetKernelObjectSecurity(handle, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                 sd->get()))
    return lastError();
  return success();
}

Result<std::string> sidText(PSID sid) {
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return lastError();
  const UniqueLocal held(text);
  return narrow(text);
}

// Deletes the entry behind `handle` (opened as itself, for owner and rules
// only) through a second handle to the same entry that may delete it.
Status removeEntryItself(HANDLE handle) {
  Result<UniqueHandle> again = reopenEntry(handle, removalAccess.access, removalAccess.share);
  if (!again) return std::move(again).error();
  return deleteOpenedEntry(again->get());
}

// What is done with one entry below the root; errors read
// "open|remove <path>: <message>".
Result<Descent> takeOverEntry(const WalkEntry& e, ProtectedFolder folder,
                              const TakeOverHook& taken) {
  Result<std::string> owner = ownerOf(e.handle);
  if (!owner) return fileError("open", e.path(), std::move(owner).error());
  Result<std::uint32_t> links = namesOf(e.handle);
  if (!links) return fileError("open", e.path(), std::move(links).error());
  const TakeOver decision = takeOverDecision(folder, *owner, e.entry, *links);
  switch (decision) {
    case TakeOver::keep:
      break;
    case TakeOver::takeOver:
      if (Status s = setSecurity(e.handle, takenOverSecurity(isDirectory(e.entry))); !s)
        return fileError("open", e.path(), std::move(s).error());
      break;
    case TakeOver::remove:
      if (Status s = removeEntryItself(e.handle); !s) return removeError(e.path(), s.error());
      break;
  }
  if (taken) taken(e.path(), decision);
  return decision == TakeOver::remove ? Descent::skip : Descent::enter;
}

// The existing entry at `path`, opened as itself for its owner only (no data
// access, so that nobody's open of it stands in the way), and refused
// unless a directory.
Result<UniqueFile> openExisting(std::string_view path) {
  auto w = wideArgument(path);
  if (!w) return fileError("open", path, std::move(w).error());
  UniqueFile file(::CreateFileW(w->c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return fileError("open", path, lastError());
  if (Status s = checkHeldDirectory(file.get(), path); !s) return std::move(s).error();
  return file;
}

// Someone else's directory at `path`: renamed aside, and a new one made.
Result<SecuredDirectory> replaceDirectory(HANDLE existing, std::string_view path,
                                          std::string_view owner, SECURITY_ATTRIBUTES& attributes,
                                          const SecureHooks& hooks) {
  Result<std::string> aside = moveAside(existing, path);
  if (!aside) {
    Error cause = std::move(aside).error();
    std::string text = "mkdir " + std::string(path) + ": someone else's directory (owner " +
                       std::string(owner) + ") could not be moved aside: " + cause.text;
    return wrap(std::move(text), std::move(cause));
  }
  const Result<std::wstring> w = wideArgument(path);
  if (!w) return fileError("mkdir", path, w.error());
  // Made again meanwhile by someone else: that one is not used either.
  if (hooks.creating) hooks.creating(path, attributes);
  if (!::CreateDirectoryW(w->c_str(), &attributes)) return fileError("mkdir", path, lastError());
  Result<UniqueFile> hold = holdDirectory(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER);
  if (!hold) return std::move(hold).error();
  return SecuredDirectory{std::move(*hold), false, std::move(*aside), std::string(owner)};
}

// The product's own directory at `path`: re-secured through the hold, its
// entries seen to.
Result<SecuredDirectory> keepDirectory(HANDLE existing, std::string_view path,
                                       ProtectedFolder folder, const SecureHooks& hooks) {
  Result<UniqueFile> hold = holdDirectory(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER);
  if (!hold) return std::move(hold).error();
  // What is held must be what was looked at.
  if (!sameFile(hold->get(), existing))
    return fileError("open", path, fail("replaced while it was looked at"));
  if (Status s = setSecurity(hold->get(), folderSecurity()); !s)
    return fileError("open", path, std::move(s).error());
  if (Status s = takeOverEntries(hold->get(), path, folder, hooks.taken); !s)
    return std::move(s).error();
  return SecuredDirectory{std::move(*hold), true, {}, {}};
}

}  // namespace

Status takeOverEntries(HANDLE root, std::string_view path, ProtectedFolder folder,
                       const TakeOverHook& taken) {
  // Owner and rules only: no data access, so the directory's own hold (which
  // shares reading only) does not keep the walk out. The privileges enabled
  // grant these on whatever a hostile owner allows.
  const WalkAccess how{READ_CONTROL | WRITE_DAC | WRITE_OWNER};
  WalkVisitor visit;
  visit.before = [&taken, folder](const WalkEntry& e) -> Result<Descent> {
    if (e.depth == 0) return Descent::enter;  // the directory itself is set already
    return takeOverEntry(e, folder, taken);
  };
  visit.after = [](const WalkEntry&) { return success(); };
  visit.failed = [](std::string_view failedAt, const Error& error) {
    return Status(fileError("open", failedAt, error));
  };
  return walkTreeFrom(root, path, how, visit);
}

Result<SecuredDirectory> secureDirectory(std::string_view path, ProtectedFolder folder,
                                         const SecureHooks& hooks) {
  Result<UniqueLocal> sd = securityDescriptor(folderSecurity());
  if (!sd) return fileError("mkdir", path, std::move(sd).error());
  const Result<std::wstring> w = wideArgument(path);
  if (!w) return fileError("mkdir", path, w.error());

  SECURITY_ATTRIBUTES attributes{sizeof(attributes), sd->get(), FALSE};
  if (hooks.creating) hooks.creating(path, attributes);
  if (::CreateDirectoryW(w->c_str(), &attributes)) {
    // Opened by its name: nobody else can open it, and nobody but an
    // administrator could have put another in its place.
    Result<UniqueFile> hold = holdDirectory(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER);
    if (!hold) return std::move(hold).error();
    return SecuredDirectory{std::move(*hold), false, {}, {}};
  }
  if (const Error error = lastError(); error.code != ERROR_ALREADY_EXISTS)
    return fileError("mkdir", path, error);

  // A hostile owner can deny administrators everything.
  Result<TakeOverPrivileges> privileges = enableTakeOverPrivileges();
  if (!privileges) return std::move(privileges).error();
  Result<UniqueFile> existing = openExisting(path);
  if (!existing) return std::move(existing).error();
  Result<std::string> owner = ownerOf(existing->get());
  if (!owner) return fileError("open", path, std::move(owner).error());
  if (hooks.owner) hooks.owner(path, *owner);
  Result<std::string> creator = creatorOwner(directoryPart(path), lastElement(path));
  if (!creator) return fileError("open", path, std::move(creator).error());
  if (existingFolderDecision(*owner, *creator) == Existing::moveAside)
    return replaceDirectory(existing->get(), path, *owner, attributes, hooks);
  return keepDirectory(existing->get(), path, folder, hooks);
}

Result<UniqueLocal> securityDescriptor(std::string_view sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(wide(sddl).c_str(), SDDL_REVISION_1,
                                                              &sd, nullptr)) {
    return lastError();
  }
  return UniqueLocal(sd);
}

Result<std::string> ownerOf(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  const DWORD rc = ::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                                     nullptr, nullptr, nullptr, &sd);
  if (rc != ERROR_SUCCESS) return windowsError(rc);
  const UniqueLocal held(sd);
  return sidText(owner);
}

Result<std::string> creatorOwner(std::string_view parent, std::string_view leaf) {
  Result<UniqueFile> folder = openFolder(parent);
  if (!folder) return std::move(folder).error();
  for (unsigned attempt = 0;; ++attempt) {
    // Gone when the handle closes, also when the process ends.
    Result<UniqueHandle> probe = openInFolder(
        folder->get(), wide(leaf) + freshSuffix(L"owner", attempt), READ_CONTROL | DELETE, 0,
        FILE_CREATE, FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, FILE_ATTRIBUTE_HIDDEN);
    if (probe) return ownerOf(probe->get());
    const std::uint32_t code = errorCode(probe.error());
    if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attempt >= 15)
      return std::move(probe).error();
  }
}

}  // namespace tavrin
