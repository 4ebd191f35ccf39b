#include "base/quote.h"

#include <gtest/gtest.h>

#include "../fuzz/powershell.h"
#include "base/text.h"

namespace tavrin {
namespace {

TEST(Quote, CommandLineArgument) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "\"\""},
      {"plain", "plain"},
      {"-owner-sid", "-owner-sid"},
      {"C:\\Program Files\\Tavrin\\TavrinAgent.exe", "\"C:\\Program Files\\Tavrin\\TavrinAgent.exe\""},
      {"C:\\Tavrin\\TavrinAgent.exe", "C:\\Tavrin\\TavrinAgent.exe"},  // no blank: backslashes stay single
      {"a b", "\"a b\""},
      {"a\tb", "\"a\tb\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"x\"y", "x\\\"y"},
      {"a\\\"b", "a\\\\\\\"b"},  // backslash before a quote is doubled, quote escaped
      {"dir with space\\", "\"dir with space\\\\\""},
      {"dir\\", "dir\\"},  // not enclosed: the trailing backslash stays single
      {"a b\\\\", "\"a b\\\\\\\\\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quoteCommandLineArgument(in), out) << in;
}

TEST(Quote, JoinCommandLine) {
  EXPECT_EQ(joinCommandLine({"icacls.exe", "C:\\Program Files\\Tavrin", "/grant", "*S-1-5-19:(OI)(CI)RX"}),
            "icacls.exe \"C:\\Program Files\\Tavrin\" /grant *S-1-5-19:(OI)(CI)RX");
  EXPECT_EQ(joinCommandLine({"", "a"}), "\"\" a");
  EXPECT_EQ(joinCommandLine({}), "");
}

TEST(Quote, PowershellLiteralReadsBackWhole) {
  const std::string values[] = {
      "C:\\Program Files\\Tavrin",
      "C:\\Users\\O'Brien\\Tavrin",
      "C:\\Program Files\\Tavrin\xE2\x80\x99s\\Tavrin",          // U+2019, typographic apostrophe
      "\xE2\x80\x98" "a\xE2\x80\x9A" "b\xE2\x80\x9B" "c'",       // U+2018, U+201A, U+201B, '
      "''",
      "\xE2\x80\x9C\"double\"\xE2\x80\x9D",                     // double quotes are not special here
      "\xE2\x80",                                                // a cut sequence stays as it was
      "",
  };
  for (const std::string& v : values) {
    const auto script = fuzz::readScript("'" + powershellLiteral(v) + "'; exit 0");
    ASSERT_TRUE(script) << v;
    EXPECT_EQ(script->values, std::vector<std::u16string>{toUtf16(v)}) << v;
    EXPECT_EQ(script->code, u"'; exit 0") << v;
  }
}

TEST(Quote, PowershellLiteralDoublesEachQuoteAsItself) {
  EXPECT_EQ(powershellLiteral("O'Brien"), "O''Brien");
  EXPECT_EQ(powershellLiteral("a\xE2\x80\x99" "b"), "a\xE2\x80\x99\xE2\x80\x99" "b");
  EXPECT_EQ(powershellLiteral("\xE2\x80\x9C"), "\xE2\x80\x9C");  // U+201C is left alone
  EXPECT_EQ(powershellLiteral("plain"), "plain");
}

}  // namespace
}  // namespace tavrin
