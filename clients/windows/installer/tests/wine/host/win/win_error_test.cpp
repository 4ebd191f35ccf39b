/*
 * Checks how Windows error codes become texts and error values, and how strings and environment
 * variables pass between narrow and wide form. Expected messages are fetched from the system at
 * run time by systemText(), which has to ask and trim just as winErrorText() does. The environment
 * test changes a variable of the test process itself and removes it before its last checks.
 */
#include "host/win/win_error.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "host/win/wide.h"

namespace tavrin {
namespace {

// What the system itself says for a code, asked the same way; Wine's texts
// differ from Windows', so the expectation is computed, never written out.
std::string systemText(DWORD code) {
  wchar_t buffer[512];
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, 512, nullptr);
  // Language 0 lets the system choose when it has no US English text. If that fails too, `n` is 0
  // and the result is empty.
  if (n == 0) n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, buffer, 512, nullptr);
  std::wstring text(buffer, n);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return narrow(text);
}

TEST(WinError, TextIsTheSystemMessageWithoutTrailingLineBreaks) {
  for (DWORD code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                     ERROR_SERVICE_DOES_NOT_EXIST, ERROR_INVALID_SID}) {
    const std::string text = winErrorText(code);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text, systemText(code));
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
  }
}

TEST(WinError, UnknownCodeFallsBack) {
  // 0x2FFFFFFF is 805306367 in decimal.
  EXPECT_EQ(winErrorText(0x2FFFFFFF), "winapi error #805306367");
}

TEST(WinError, ErrorValueCarriesCodeSoNotFoundWorksInsideFileErrors) {
  const Error e = fileError("open", "C:\\nowhere\\x", windowsError(ERROR_PATH_NOT_FOUND));
  EXPECT_TRUE(isNotFound(e));
  EXPECT_EQ(e.text, "open C:\\nowhere\\x: " + systemText(ERROR_PATH_NOT_FOUND));

  ::SetLastError(ERROR_BAD_NETPATH);
  // A network path that cannot be found counts as not found too.
  EXPECT_TRUE(isNotFound(lastError()));
  EXPECT_FALSE(isNotFound(windowsError(ERROR_ACCESS_DENIED)));
}

TEST(Wide, ArgumentsWithNulAreRefusedNotCut) {
  // The length 6 keeps the NUL and the "b" behind it in the string.
  EXPECT_FALSE(wideArgument(std::string("C:\\a\0b", 6)).has_value());
  EXPECT_EQ(*wideArgument("C:\\安装"), L"C:\\安装");
  // An invalid UTF-8 byte is replaced, not refused.
  EXPECT_EQ(wide("a\xFF"), L"a\uFFFD");
}

TEST(Wide, EnvironmentValues) {
  ::SetEnvironmentVariableW(L"TAVRIN_TEST_VALUE", L"C:\\Program Files (x86)\\安装");
  EXPECT_EQ(getEnv("TAVRIN_TEST_VALUE"), "C:\\Program Files (x86)\\安装");
  EXPECT_TRUE(hasEnv("TAVRIN_TEST_VALUE"));
  ::SetEnvironmentVariableW(L"TAVRIN_TEST_VALUE", L"");
  EXPECT_EQ(getEnv("TAVRIN_TEST_VALUE"), "");
  EXPECT_TRUE(hasEnv("TAVRIN_TEST_VALUE")) << "an empty variable still exists";
  ::SetEnvironmentVariableW(L"TAVRIN_TEST_VALUE", nullptr);
  EXPECT_FALSE(hasEnv("TAVRIN_TEST_VALUE"));
  // getEnv() gives "" for a missing and for an empty variable; only hasEnv() tells them apart.
  EXPECT_EQ(getEnv("TAVRIN_TEST_VALUE"), "");
}

}  // namespace
}  // namespace tavrin
