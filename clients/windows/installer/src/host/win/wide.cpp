/*
 * Converts between UTF-8 and UTF-16 wide text, and reads environment variables by means of those
 * conversions.
 */
#include "host/win/wide.h"

#include <windows.h>

#include "base/text.h"
#include "host/win/win_error.h"

// narrow views wchar_t data as char16_t in place, which needs units of the same size.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows wide characters are UTF-16");

namespace tavrin {

std::wstring wide(std::string_view text) {
  const std::u16string u = toUtf16(text);
  return std::wstring(u.begin(), u.end());
}

Result<std::wstring> wideArgument(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return windowsError(ERROR_INVALID_PARAMETER);
  return wide(text);
}

std::string narrow(std::wstring_view text) {
  return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::string getEnv(std::string_view name) {
  const std::wstring w = wide(name);
  DWORD size = ::GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  while (size > 0) {
    std::wstring value(size, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(w.c_str(), value.data(), size);
    // On success n leaves out the NUL, otherwise it is the size needed with it: "abc" gives size
    // 4, then n = 3.
    if (n < size) {
      value.resize(n);
      return narrow(value);
    }
    size = n;  // the variable grew in between
  }
  return {};
}

bool hasEnv(std::string_view name) {
  const std::wstring w = wide(name);
  ::SetLastError(ERROR_SUCCESS);
  wchar_t probe[1];
  const DWORD n = ::GetEnvironmentVariableW(w.c_str(), probe, 1);
  // An empty value also gives n = 0, but leaves the ERROR_SUCCESS set above; only a missing
  // variable sets ERROR_ENVVAR_NOT_FOUND.
  return n > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace tavrin
