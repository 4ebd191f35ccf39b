/*
 * Settles which user's SID an install is made for. settleOwner collects candidates, asking Windows
 * only for those it needs, lets chooseOwner pick one and then validates the chosen text. The
 * session functions of wtsapi32 are looked up at run time, so a missing library or function leaves
 * that candidate unknown instead of keeping the program from starting.
 */
#include "entry/owner.h"

#include <windows.h>
// after windows.h
#include <sddl.h>

#include <wtsapi32.h>

#include <cstddef>
#include <utility>
#include <vector>

#include "base/layout.h"
#include "cli/command_line.h"
#include "host/services/services.h"
#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

// The SID text of the token's user. A failed conversion to text is not an
// error of its own: the empty text then fails validation.
Result<std::string> tokenUserSid(HANDLE token) {
  std::vector<std::byte> buffer;
  DWORD size = sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE;
  // The first size has room for the largest SID. Should Windows still want more, the failed call
  // has stored the needed size in `size`, and the next turn grows the buffer to it.
  for (;;) {
    buffer.resize(size);
    if (::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) break;
    const DWORD code = ::GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER) return windowsError(code);
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(user->User.Sid, &text)) return std::string();
  // Windows allocated the text; `owned` releases it only after narrow() has built the returned
  // string.
  const UniqueLocal owned(text);
  return narrow(text);
}

// Only the verdict is kept. The SID is parsed and copied as a test, and the caller goes on using
// its own text unchanged.
Status validateSid(const std::string& text) {
  const Result<std::wstring> w = wideArgument(text);
  if (!w) return w.error();
  PSID sid = nullptr;
  if (!::ConvertStringSidToSidW(w->c_str(), &sid)) return lastError();
  const UniqueLocal owned(sid);
  std::vector<std::byte> copy(::GetLengthSid(sid));
  if (!::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid)) return lastError();
  return success();
}

using QueryUserToken = BOOL(WINAPI*)(ULONG, PHANDLE);
using EnumerateSessions = BOOL(WINAPI*)(HANDLE, DWORD, DWORD, PWTS_SESSION_INFOW*, DWORD*);
using QuerySession = BOOL(WINAPI*)(HANDLE, DWORD, WTS_INFO_CLASS, LPWSTR*, DWORD*);
using FreeMemory = void(WINAPI*)(PVOID);

// From the system directory only, like every library the program loads
// after its start; it stays loaded, as the system's own DLLs do.
HMODULE terminalServices() {
  return ::LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Gives null when the library has no such function, so callers must test the result before calling
// it.
template <class F>
F terminalServicesFunction(HMODULE wtsapi, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(wtsapi, name)));
}

// The -owner-sid value on a command line; empty without one.
std::string ownerArgument(std::string_view commandLine) {
  const std::vector<std::string> args = splitCommandLine(commandLine);
  // Starts at 1 to skip the program path. The bound i + 1 keeps the value inside the list: an
  // option that comes last, without a value, counts as absent.
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "-owner-sid") return args[i + 1];
  }
  return {};
}

// The owner the installed agent was registered for, when its service exists
// and names one that Windows accepts: an update keeps it.
Result<std::optional<std::string>> installedAgentOwner() {
  // Failing to reach the service manager or to read the service is an error that ends settleOwner.
  // A service without a command line or a usable SID only gives no owner, and the other candidates
  // remain.
  Result<UniqueService> manager = connectServiceManager(SC_MANAGER_CONNECT);
  if (!manager) return std::move(manager).error();
  Result<std::optional<std::string>> command =
      serviceCommandLine(manager->get(), layout::agentService);
  if (!command) return std::move(command).error();
  if (!*command) return std::optional<std::string>();
  std::string sid = ownerArgument(**command);
  if (sid.empty() || !validateSid(sid)) return std::optional<std::string>();
  return std::optional<std::string>(std::move(sid));
}

}  // namespace

std::optional<std::size_t> userSessionCount() {
  const HMODULE wtsapi = terminalServices();
  if (wtsapi == nullptr) return std::nullopt;
  const auto enumerate = terminalServicesFunction<EnumerateSessions>(wtsapi, "WTSEnumerateSessionsW");
  const auto query = terminalServicesFunction<QuerySession>(wtsapi, "WTSQuerySessionInformationW");
  const auto release = terminalServicesFunction<FreeMemory>(wtsapi, "WTSFreeMemory");
  if (enumerate == nullptr || query == nullptr || release == nullptr) return std::nullopt;
  WTS_SESSION_INFOW* sessions = nullptr;
  DWORD count = 0;
  // Windows requires 0 for the reserved argument and 1 for the version.
  if (!enumerate(WTS_CURRENT_SERVER_HANDLE, 0, 1, &sessions, &count)) return std::nullopt;
  std::optional<std::size_t> users = 0;
  // The test of `users` ends the loop after a failed query has reset it.
  for (DWORD i = 0; i < count && users; ++i) {
    if (sessions[i].State != WTSActive && sessions[i].State != WTSDisconnected) continue;
    wchar_t* name = nullptr;
    DWORD bytes = 0;
    if (!query(WTS_CURRENT_SERVER_HANDLE, sessions[i].SessionId, WTSUserName, &name, &bytes)) {
      // One unreadable session makes the whole count unknown, since a count that left it out could
      // suggest that nobody else is signed in.
      users.reset();
      continue;
    }
    // A session without a signed-in user, such as one at the logon screen, has an empty name and
    // is not counted.
    if (name[0] != L'\0') ++*users;
    release(name);
  }
  // Reached after a failed query as well, so the session list is freed on both ways out of the
  // loop.
  release(sessions);
  return users;
}

std::optional<std::string> consoleUserSid() {
  const DWORD session = ::WTSGetActiveConsoleSessionId();
  if (session == 0xFFFFFFFF) return std::nullopt;
  const HMODULE wtsapi = terminalServices();
  if (wtsapi == nullptr) return std::nullopt;
  const auto query = terminalServicesFunction<QueryUserToken>(wtsapi, "WTSQueryUserToken");
  UniqueHandle token;
  if (query == nullptr || !query(session, token.put())) return std::nullopt;
  Result<std::string> sid = tokenUserSid(token.get());
  // An empty text means the SID could not be converted; here that counts as no console user.
  if (!sid || sid->empty()) return std::nullopt;
  return std::move(*sid);
}

Result<OwnerChoice> settleOwner(std::string typed) {
  OwnerCandidates candidates;
  candidates.typed = std::move(typed);
  std::optional<Error> tokenError;
  // With a typed owner neither the service nor the process token is consulted, so trouble with
  // either cannot stop such an install.
  if (candidates.typed.empty()) {
    Result<std::optional<std::string>> installed = installedAgentOwner();
    if (!installed) return std::move(installed).error();
    candidates.installedAgent = std::move(*installed);
    // This is a pseudo handle, which needs no closing.
    Result<std::string> derived = tokenUserSid(::GetCurrentProcessToken());
    if (derived) {
      candidates.processUser = std::move(*derived);
    } else {
      // Held back instead of returned, because the console lookup and the validation still come
      // first.
      tokenError = std::move(derived).error();
    }
  }
  // The console user and the session count are fetched together and only on demand; otherwise both
  // stay unset for chooseOwner.
  if (needsConsoleUser(candidates)) {
    candidates.consoleUser = consoleUserSid();
    candidates.userSessions = userSessionCount();
  }
  OwnerChoice owner = chooseOwner(candidates);
  // A failed token query leaves the text empty, and then the validation
  // error is the one reported.
  if (Status valid = validateSid(owner.sid); !valid) return std::move(valid).error();
  // Reached with a valid SID, whichever candidate supplied it; a failed token query still ends the
  // call with its own error.
  if (tokenError) return std::move(*tokenError);
  return owner;
}

}  // namespace tavrin
