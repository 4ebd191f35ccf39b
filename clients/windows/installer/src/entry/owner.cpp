#include "entry/owner.h"

#include <windows.h>
// after windows.h
#include <sddl.h>

#include <cstddef>
#include <utility>
#include <vector>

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
  for (;;) {
    buffer.resize(size);
    if (::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) break;
    const DWORD code = ::GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER) return windowsError(code);
  }
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(user->User.Sid, &text)) return std::string();
  const UniqueLocal owned(text);
  return narrow(text);
}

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

}  // namespace

std::optional<std::string> consoleUserSid() {
  const DWORD session = ::WTSGetActiveConsoleSessionId();
  if (session == 0xFFFFFFFF) return std::nullopt;
  // From the system directory only, like every library the program loads
  // after its start; it stays loaded, as the system's own DLLs do.
  const HMODULE wtsapi = ::LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (wtsapi == nullptr) return std::nullopt;
  const auto query = reinterpret_cast<QueryUserToken>(
      reinterpret_cast<void (*)()>(::GetProcAddress(wtsapi, "WTSQueryUserToken")));
  UniqueHandle token;
  if (query == nullptr || !query(session, token.put())) return std::nullopt;
  Result<std::string> sid = tokenUserSid(token.get());
  if (!sid || sid->empty()) return std::nullopt;
  return std::move(*sid);
}

Result<OwnerChoice> settleOwner(std::string typed) {
  OwnerCandidates candidates{std::move(typed), {}, std::nullopt};
  std::optional<Error> tokenError;
  if (candidates.typed.empty()) {
    Result<std::string> derived = tokenUserSid(::GetCurrentProcessToken());
    if (derived) {
      candidates.processUser = std::move(*derived);
    } else {
      tokenError = std::move(derived).error();
    }
  }
  if (needsConsoleUser(candidates.typed, candidates.processUser)) {
    candidates.consoleUser = consoleUserSid();
  }
  OwnerChoice owner = chooseOwner(candidates);
  // A failed token query leaves the text empty, and then the validation
  // error is the one reported.
  if (Status valid = validateSid(owner.sid); !valid) return std::move(valid).error();
  if (tokenError) return std::move(*tokenError);
  return owner;
}

}  // namespace tavrin
