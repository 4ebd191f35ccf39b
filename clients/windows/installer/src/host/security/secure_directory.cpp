#include "host/security/secure_directory.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include "host/files/entries.h"
#include "host/files/remove.h"
#include "host/files/tree_walk.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

Status enable(HANDLE token, const wchar_t* privilege) {
  TOKEN_PRIVILEGES p{};
  p.PrivilegeCount = 1;
  p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!::LookupPrivilegeValueW(nullptr, privilege, &p.Privileges[0].Luid)) return lastError();
  // Succeeds also when the token lacks the privilege; only the last error
  // tells.
  if (!::AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr)) return lastError();
  if (const DWORD code = ::GetLastError(); code != ERROR_SUCCESS) return windowsError(code);
  return success();
}

// Owner and DACL of `sd` set through `handle` in one call, so that there is
// no moment with the one and not the other; `inheritance` says whether the
// DACL is protected from, or takes in, the parent's inheritable rules.
Status apply(HANDLE handle, std::string_view sddl, SECURITY_INFORMATION inheritance) {
  Result<UniqueLocal> sd = securityDescriptor(sddl);
  if (!sd) return std::move(sd).error();
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  if (!::GetSecurityDescriptorOwner(sd->get(), &owner, &defaulted)) return lastError();
  if (!::GetSecurityDescriptorDacl(sd->get(), &present, &dacl, &defaulted)) return lastError();
  const DWORD rc = ::SetSecurityInfo(
      handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | inheritance,
      owner, nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS) return windowsError(rc);
  return success();
}

// Deletes the link behind `handle` (opened as itself, for owner and rules
// only) through a second handle to the same entry that may delete it.
Status removeLink(HANDLE handle) {
  Result<UniqueHandle> again = reopenEntry(handle, removalAccess.access, removalAccess.share);
  if (!again) return std::move(again).error();
  return deleteOpenedEntry(again->get());
}

// What is done with one entry below the root; errors read
// "open|remove <path>: <message>".
Result<Descent> takeOverEntry(const WalkEntry& e, const TakeOverHook& taken) {
  Result<std::string> owner = ownerOf(e.handle);
  if (!owner) return fileError("open", e.path, std::move(owner).error());
  const TakeOver decision = takeOverDecision(*owner, e.entry);
  switch (decision) {
    case TakeOver::keep:
      break;
    case TakeOver::takeOver:
      if (Status s = takeOver(e.handle); !s) return fileError("open", e.path, std::move(s).error());
      break;
    case TakeOver::remove:
      if (Status s = removeLink(e.handle); !s) return removeError(e.path, s.error());
      break;
  }
  if (taken) taken(e.path, decision);
  return decision == TakeOver::remove ? Descent::skip : Descent::enter;
}

}  // namespace

Status takeOverEntries(std::string_view root, const TakeOverHook& taken) {
  // Owner and rules only: no data access, so the directory's own hold (which
  // shares reading only) does not keep the walk out. The privileges enabled
  // grant these on whatever a hostile owner allows.
  const WalkAccess how{READ_CONTROL | WRITE_DAC | WRITE_OWNER};
  WalkVisitor visit;
  visit.before = [&taken](const WalkEntry& e) -> Result<Descent> {
    if (e.depth == 0) return Descent::enter;  // the directory itself is set already
    return takeOverEntry(e, taken);
  };
  visit.after = [](const WalkEntry&) { return success(); };
  visit.failed = [](std::string_view path, const Error& error) {
    return Status(fileError("open", path, error));
  };
  return walkTree(root, how, visit);
}

Status enableTakeOverPrivileges() {
  UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY,
                          token.put())) {
    Error cause = lastError();
    return wrap("enable privileges: " + cause.text, std::move(cause));
  }
  for (const wchar_t* privilege : {SE_BACKUP_NAME, SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME}) {
    if (Status s = enable(token.get(), privilege); !s) {
      Error cause = std::move(s).error();
      return wrap("enable " + narrow(privilege) + ": " + cause.text, std::move(cause));
    }
  }
  return success();
}

Result<SecuredDirectory> secureDirectory(std::string_view path, std::string_view sddl,
                                         const TakeOverHook& taken) {
  Result<UniqueLocal> sd = securityDescriptor(sddl);
  if (!sd) return fileError("mkdir", path, std::move(sd).error());
  const Result<std::wstring> w = wideArgument(path);
  if (!w) return fileError("mkdir", path, w.error());

  SecuredDirectory secured;
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), sd->get(), FALSE};
  if (!::CreateDirectoryW(w->c_str(), &attributes)) {
    const Error error = lastError();
    if (error.code != ERROR_ALREADY_EXISTS) return fileError("mkdir", path, error);
    secured.existed = true;
  }
  // Also a directory just made is opened by its name: nobody else can open
  // it, and nobody but an administrator could have put another in its place.
  // Setting rules reads the ones there first.
  Result<UniqueFile> hold = holdDirectory(path, READ_CONTROL | WRITE_DAC | WRITE_OWNER);
  if (!hold) return std::move(hold).error();
  secured.hold = std::move(*hold);
  if (secured.existed) {
    if (Status s = apply(secured.hold.get(), sddl, PROTECTED_DACL_SECURITY_INFORMATION); !s)
      return fileError("open", path, std::move(s).error());
    if (Status s = takeOverEntries(path, taken); !s) return std::move(s).error();
  }
  return secured;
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
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(owner, &text)) return lastError();
  const UniqueLocal heldText(text);
  return narrow(text);
}

Status takeOver(HANDLE handle) {
  return apply(handle, takenOverSecurity(), UNPROTECTED_DACL_SECURITY_INFORMATION);
}

}  // namespace tavrin
