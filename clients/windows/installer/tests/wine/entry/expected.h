// What the entry tests expect to see, written out independently of the
// program's own constants.
#pragma once

#include <windows.h>

#include <string>

#include "host/win/wide.h"
#include "portable/usage_listing.h"
#include "support/expected.h"

namespace tavrin::test {

// The system's own message for a Windows error code (Wine's texts differ
// from Windows', so they are never written out).
inline std::string systemMessage(DWORD code) {
  wchar_t buffer[512];
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                   buffer, ARRAYSIZE(buffer), nullptr);
  std::wstring_view text(buffer, n);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.remove_suffix(1);
  return narrow(text);
}

}  // namespace tavrin::test
