#include "entry/owner.h"

#include <windows.h>
// after windows.h
#include <sddl.h>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

// The SID text of the token's user. A failed conversion to text is not an
// error of its own: the empty text then fails validation.
Result<std::string> tokenUserSid() {
  std::vector<std::byte> buffer;
  DWORD size = sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE;
  for (;;) {
    buffer.resize(size);
    if (::GetTokenInformation(::GetCurrentProcessToken(), TokenUser, buffer.data(), size, &size)) {
      break;
    }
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

}  // namespace

Result<std::string> settleOwner(std::string typed) {
  std::string owner = std::move(typed);
  std::optional<Error> tokenError;
  if (owner.empty()) {
    Result<std::string> derived = tokenUserSid();
    if (derived) {
      owner = std::move(*derived);
    } else {
      tokenError = std::move(derived).error();
    }
  }
  // A failed token query leaves the text empty, and then the validation
  // error is the one reported.
  if (Status valid = validateSid(owner); !valid) return std::move(valid).error();
  if (tokenError) return std::move(*tokenError);
  return owner;
}

}  // namespace tavrin
