/*
 * Turns Windows error codes into error values that carry a readable message, trying one language,
 * then another, then a plain number.
 */
#include "host/win/win_error.h"

#include <windows.h>

#include "host/win/wide.h"

namespace tavrin {
namespace {

std::string formatMessage(std::uint32_t code, DWORD language) {
  wchar_t buffer[512];
  // No arguments are passed, so inserts such as %1 must stay as they are.
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, language, buffer, ARRAYSIZE(buffer), nullptr);
  // On failure n is 0, which makes an empty text and leads winErrorText to its next choice.
  std::wstring_view text(buffer, n);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.remove_suffix(1);
  return narrow(text);
}

}  // namespace

std::string winErrorText(std::uint32_t code) {
  std::string text = formatMessage(code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = formatMessage(code, 0);
  if (text.empty()) text = "winapi error #" + std::to_string(code);
  return text;
}

Error windowsError(std::uint32_t code) { return systemError(code, winErrorText(code)); }

// Call it right after the failed call, before another one replaces the code.
Error lastError() { return windowsError(::GetLastError()); }

}  // namespace tavrin
