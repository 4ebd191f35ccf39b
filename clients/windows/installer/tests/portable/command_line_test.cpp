#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <random>

#include "base/quote.h"

namespace tavrin {
namespace {

using Args = std::vector<std::string>;

TEST(SplitCommandLine, Rules) {
  const std::pair<std::string, Args> cases[] = {
      {"", {}},
      {" \t  ", {}},
      {"a b\tc", {"a", "b", "c"}},
      {"  a   b  ", {"a", "b"}},
      {"a\nb\vc", {"a\nb\vc"}},  // only blanks and tabs separate
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"a \"\" b", {"a", "", "b"}},
      {"\"unterminated arg", {"unterminated arg"}},
      // Backslashes are literal unless a double quote follows them.
      {"C:\\Program Files\\x", {"C:\\Program", "Files\\x"}},
      {"a\\\\b", {"a\\\\b"}},
      {"a\\", {"a\\"}},
      {"\"a b\\\\\" c", {"a b\\", "c"}},
      {"a\\\"b", {"a\"b"}},             // 1 backslash: literal quote
      {"a\\\\\"b c\"", {"a\\b c"}},     // 2: one backslash, the quote groups
      {"a\\\\\\\"b", {"a\\\"b"}},       // 3: one backslash and a literal quote
      {"\\\\\\\\\"x y\"", {"\\\\x y"}},  // 4: two backslashes, the quote groups
      // Two quotes in a row inside a quoted section: a literal quote, and the
      // section ends.
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"a\"\"b c\"", {"a\"b", "c"}},
      {"\"\"\"", {"\""}},
      {"\"\"\"\"", {"\""}},
      {"a\"\"b", {"ab"}},  // outside a quoted section they open and close one
      // The first argument follows the same rules.
      {"\"C:\\Program Files\\Tavrin\\Tavrin-Setup.exe\" --uninstall --purge",
       {"C:\\Program Files\\Tavrin\\Tavrin-Setup.exe", "--uninstall", "--purge"}},
      {"prog\\\"x -silent", {"prog\"x", "-silent"}},
      {"安装 \"程 序\"", {"安装", "程 序"}},
      {"-owner-sid \"\" -silent", {"-owner-sid", "", "-silent"}},
  };
  for (const auto& [line, args] : cases) EXPECT_EQ(splitCommandLine(line), args) << line;
}

TEST(SplitCommandLine, GivesBackWhatQuotingJoined) {
  const Args fixed[] = {
      {"prog.exe"},
      {"prog.exe", ""},
      {"", "", ""},
      {"C:\\Program Files\\Tavrin\\Tavrin-Setup.exe", "--uninstall", "--purge"},
      {"a\\", "b c\\", "d\\\\\"", "\"", "\\\"", " \"", "\t", "x\"\"y", "\"\"", "安 装"},
  };
  for (const Args& args : fixed) EXPECT_EQ(splitCommandLine(joinCommandLine(args)), args);

  // Arguments built from the characters the rules care about, and some that
  // they do not.
  const std::string_view alphabet[] = {"a", " ", "\t", "\"", "\\", "\\\\", "-", "=", "安", "\xff"};
  std::mt19937 random(20240611);
  for (int round = 0; round < 2000; ++round) {
    Args args(1 + random() % 5);
    for (std::string& arg : args) {
      const std::size_t length = random() % 8;
      for (std::size_t i = 0; i < length; ++i) arg += alphabet[random() % std::size(alphabet)];
    }
    ASSERT_EQ(splitCommandLine(joinCommandLine(args)), args) << joinCommandLine(args);
  }
}

}  // namespace
}  // namespace tavrin
