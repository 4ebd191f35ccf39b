#include "base/quote.h"

#include <gtest/gtest.h>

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

// Reads a single-quoted PowerShell string starting after its opening quote
// the way PowerShell's tokenizer does: any of the five single-quote
// characters followed by another one stands for one character; alone, it
// closes the string. Returns the value and the rest after the closing quote.
std::pair<std::string, std::string> readPowershellLiteral(std::string_view s) {
  const auto quoteAt = [&](std::size_t i) -> std::size_t {
    if (i < s.size() && s[i] == '\'') return 1;
    if (s.substr(i, 2) == "\xE2\x80" && i + 2 < s.size()) {
      const unsigned char c = static_cast<unsigned char>(s[i + 2]);
      if (c >= 0x98 && c <= 0x9B) return 3;
    }
    return 0;
  };
  std::string value;
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t q = quoteAt(i);
    if (q == 0) {
      value.push_back(s[i++]);
      continue;
    }
    const std::size_t next = quoteAt(i + q);
    if (next == 0) return {value, std::string(s.substr(i + q))};
    value.append(s.substr(i, q));
    i += q + next;
  }
  return {value, "<unterminated>"};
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
    const std::string script = "'" + powershellLiteral(v) + "'; exit 0";
    const auto [value, rest] = readPowershellLiteral(std::string_view(script).substr(1));
    EXPECT_EQ(value, v);
    EXPECT_EQ(rest, "; exit 0") << v;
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
