#include "cli/quoted.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Quoted, EscapesWhatCannotBeShown) {
  const std::pair<std::string, std::string> cases[] = {
      {"", R"("")"},
      {"yes", R"("yes")"},
      {" a b ", R"(" a b ")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x01\x1b\x1f\x7f", 5), R"("\x00\x01\x1b\x1f\x7f")"},
      // Printable beyond ASCII stays as it is.
      {"é安✓😀", "\"é安✓😀\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD is printable
      // Not valid UTF-8: each byte on its own.
      {"\xff", R"("\xff")"},
      {"a\xc3", R"("a\xc3")"},                          // cut short
      {"\xc0\x80", R"("\xc0\x80")"},                    // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},            // a surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},    // above U+10FFFF
      {"\xe5\xae" "x", R"("\xe5\xaex")"},
      // Valid, but not printable.
      {"\xc2\x85", R"("\u0085")"},          // a C1 control
      {"\xc2\xa0", R"("\u00a0")"},          // no-break space
      {"\xc2\xad", R"("\u00ad")"},          // soft hyphen
      {"\xe2\x80\x8b", R"("\u200b")"},      // zero-width space
      {"\xe2\x80\xa8", R"("\u2028")"},      // line separator
      {"\xe2\x80\xae", R"("\u202e")"},      // right-to-left override
      {"\xe3\x80\x80", R"("\u3000")"},      // ideographic space
      {"\xef\xbb\xbf", R"("\ufeff")"},      // byte order mark
      {"\xee\x80\x80", R"("\ue000")"},      // private use
      {"\xcd\xb8", R"("\u0378")"},          // unassigned
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"\xf4\x8f\xbf\xbf", R"("\U0010ffff")"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(tavrin::quoted(in), out) << out;
}

TEST(Quoted, Printable) {
  for (char32_t c : {U' ', U'~', U'a', U'¡', U'安', U'✓', U'\U0001F600', U'\U00030000'}) {
    EXPECT_TRUE(isPrintable(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'\0', U'\t', U'\x7f', U'\x9f', U'\xa0', U'\xad', U'\u3000', U'\U0010FFFF'}) {
    EXPECT_FALSE(isPrintable(c)) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace tavrin
