/*
 * Checks how a command line becomes a decision to run or to end. parseOptions takes separate
 * arguments and gives options, a request for help, or an error. readCommandLine takes the whole
 * line with the program's name in front and gives a Request: no exit status means that setup goes
 * on with the options, 0 means that help was asked for, and 2 means that the line was refused,
 * with the reason shown above the usage text.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include "usage_listing.h"

namespace tavrin {
namespace {

using Args = std::vector<std::string>;

// Fills Options by position. The three flags look alike at a call, so mind their order: uninstall,
// purge, silent.
Options make(bool uninstall, bool purge, bool silent, std::string sid = {}) {
  return Options{uninstall, purge, silent, std::move(sid)};
}

// Compares field by field, so that a failure names the option that differs, and prints the
// arguments because the calls sit in loops.
void expectEqual(const Options& got, const Options& want, const Args& args) {
  EXPECT_EQ(got.uninstall, want.uninstall) << testing::PrintToString(args);
  EXPECT_EQ(got.purge, want.purge) << testing::PrintToString(args);
  EXPECT_EQ(got.silent, want.silent) << testing::PrintToString(args);
  EXPECT_EQ(got.ownerSid, want.ownerSid) << testing::PrintToString(args);
}

TEST(ParseOptions, Accepted) {
  // An option given twice keeps its last value: -silent -silent=f ends up false. A string value
  // starts after the first equals sign, so -owner-sid=a=b c gives "a=b c". Purge without uninstall
  // is accepted here too; the parser does not tie the two together.
  const std::pair<Args, Options> cases[] = {
      {{}, make(false, false, false)},
      {{"-uninstall"}, make(true, false, false)},
      {{"--uninstall", "--purge"}, make(true, true, false)},
      {{"-purge"}, make(false, true, false)},
      {{"-silent"}, make(false, false, true)},
      {{"--silent=false"}, make(false, false, false)},
      {{"-uninstall=0"}, make(false, false, false)},
      {{"-silent=1", "-purge=t", "-uninstall=T"}, make(true, true, true)},
      {{"-silent=TRUE", "-purge=true", "-uninstall=True"}, make(true, true, true)},
      {{"-silent", "-silent=f"}, make(false, false, false)},
      {{"-silent", "-silent=F", "-purge", "-purge=FALSE", "-uninstall", "-uninstall=False"},
       make(false, false, false)},
      // The string option: in the same argument, or the next one.
      {{"-owner-sid=S-1-5-21-1-2-3-1001"}, make(false, false, false, "S-1-5-21-1-2-3-1001")},
      {{"--owner-sid", "S-1-5-18"}, make(false, false, false, "S-1-5-18")},
      {{"-owner-sid", ""}, make(false, false, false, "")},
      {{"-owner-sid="}, make(false, false, false, "")},
      {{"-owner-sid=a=b c"}, make(false, false, false, "a=b c")},
      {{"-owner-sid=x", "-owner-sid", "y"}, make(false, false, false, "y")},
      {{"-owner-sid", "x-"}, make(false, false, false, "x-")},
      // "--" ends the options when nothing follows it.
      {{"-silent", "--"}, make(false, false, true)},
      {{"--"}, make(false, false, false)},
  };
  for (const auto& [args, want] : cases) {
    const Result<ParsedOptions> got = parseOptions(args);
    // The message is only evaluated on failure, so error() is not called on a good result.
    // Stopping here also keeps the lines below from reading options that do not exist.
    ASSERT_TRUE(got) << testing::PrintToString(args) << ": " << got.error().text;
    EXPECT_FALSE(got->help) << testing::PrintToString(args);
    expectEqual(got->options, want, args);
  }
}

TEST(ParseOptions, Help) {
  // Reading goes from left to right and ends at the help option, so -bogus after -h is not
  // reported. A value attached to it changes nothing: -help=no still asks for help.
  const Args cases[] = {{"-h"}, {"--h"}, {"-help"}, {"--help"}, {"-help=no"}, {"-h="},
                        {"-silent", "-h", "-bogus"}};
  for (const Args& args : cases) {
    const Result<ParsedOptions> got = parseOptions(args);
    ASSERT_TRUE(got) << testing::PrintToString(args);
    EXPECT_TRUE(got->help) << testing::PrintToString(args);
  }
}

TEST(ParseOptions, Errors) {
  // The first problem from the left is the one reported: -bogus before -h is an error, not help.
  // Messages name a known or unknown option with one dash even if two were typed, but bad syntax
  // is quoted as typed. A flag takes a value only after an equals sign, so in -silent false the
  // word false is a stray argument. Quoted values are escaped: a tab shows as \t.
  const std::pair<Args, std::string> cases[] = {
      {{"---silent"}, "bad flag syntax: ---silent"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-quiet"}, "flag provided but not defined: -quiet"},
      {{"--quiet=1"}, "flag provided but not defined: -quiet"},
      {{"-Silent"}, "flag provided but not defined: -Silent"},
      {{"-help-me"}, "flag provided but not defined: -help-me"},
      {{"-silent", "-bogus", "-h"}, "flag provided but not defined: -bogus"},
      {{"-uninstall=yes"}, "invalid boolean value \"yes\" for -uninstall: parse error"},
      {{"--silent="}, "invalid boolean value \"\" for -silent: parse error"},
      {{"-purge=tRUE"}, "invalid boolean value \"tRUE\" for -purge: parse error"},
      {{"-silent= 1"}, "invalid boolean value \" 1\" for -silent: parse error"},
      {{"-silent=a\"b\\c\n"}, "invalid boolean value \"a\\\"b\\\\c\\n\" for -silent: parse error"},
      {{"-owner-sid"}, "flag needs an argument: -owner-sid"},
      {{"-silent", "--owner-sid"}, "flag needs an argument: -owner-sid"},
      // A value that begins with a dash is an option whose value is missing.
      {{"-owner-sid", "-silent"}, "flag needs an argument: -owner-sid"},
      {{"--owner-sid", "--"}, "flag needs an argument: -owner-sid"},
      {{"-owner-sid", "-"}, "flag needs an argument: -owner-sid"},
      {{"-owner-sid=-silent"}, "flag needs an argument: -owner-sid"},
      {{"--owner-sid=-"}, "flag needs an argument: -owner-sid"},
      // Whatever is not an option could mean something else: refused, not
      // ignored.
      {{"/S"}, "unexpected argument \"/S\""},
      {{"/?"}, "unexpected argument \"/?\""},
      {{"-silent", "/uninstall"}, "unexpected argument \"/uninstall\""},
      {{"install"}, "unexpected argument \"install\""},
      {{"-silent", "false", "-purge"}, "unexpected argument \"false\""},
      {{""}, "unexpected argument \"\""},
      {{"-"}, "unexpected argument \"-\""},
      {{"-uninstall", "a b\t"}, "unexpected argument \"a b\\t\""},
      {{"/S", "-h"}, "unexpected argument \"/S\""},
      {{"-silent", "--", "-uninstall"}, "unexpected argument \"-uninstall\""},
      {{"--", "--"}, "unexpected argument \"--\""},
      {{"--", ""}, "unexpected argument \"\""},
  };
  for (const auto& [args, text] : cases) {
    const Result<ParsedOptions> got = parseOptions(args);
    // The error text exists only on failure, so an accepted line must end the test here.
    ASSERT_FALSE(got) << testing::PrintToString(args);
    EXPECT_EQ(got.error().text, text);
  }
}

using test::usageListing;

TEST(Usage, ListsTheOptionsByName) {
  EXPECT_EQ(usage("C:\\Tavrin-Setup.exe"),
            "Usage of C:\\Tavrin-Setup.exe:\n" + std::string(usageListing));
}

TEST(ReadCommandLine, EndsOrRuns) {
  struct Case {
    std::string line;
    std::optional<int> status;
    std::string diagnostics;
  };
  const std::string usageOfSetup = "Usage of setup:\n" + std::string(usageListing);
  // An empty line is no error and runs with the defaults. Two spaces between arguments do not make
  // an empty one, so -owner-sid still meets -silent as its neighbour, while a pair of quotes does
  // make an empty argument, which is refused.
  const Case cases[] = {
      {"setup", std::nullopt, ""},
      {"setup -silent", std::nullopt, ""},
      {"setup -h", 0, usageOfSetup},
      {"setup --help -quiet", 0, usageOfSetup},
      {"\"C:\\Program Files\\Tavrin\\Tavrin-Setup.exe\" -h", 0,
       "Usage of C:\\Program Files\\Tavrin\\Tavrin-Setup.exe:\n" + std::string(usageListing)},
      {"", std::nullopt, ""},
      {"setup -quiet", 2, "flag provided but not defined: -quiet\n" + usageOfSetup},
      {"setup -uninstall=yes", 2,
       "invalid boolean value \"yes\" for -uninstall: parse error\n" + usageOfSetup},
      {"setup -silent -owner-sid", 2, "flag needs an argument: -owner-sid\n" + usageOfSetup},
      {"setup ---x", 2, "bad flag syntax: ---x\n" + usageOfSetup},
      {"setup \"-silent=a b\"", 2,
       "invalid boolean value \"a b\" for -silent: parse error\n" + usageOfSetup},
      {"setup /?", 2, "unexpected argument \"/?\"\n" + usageOfSetup},
      {"setup -owner-sid  -silent", 2, "flag needs an argument: -owner-sid\n" + usageOfSetup},
      {"setup -silent \"\"", 2, "unexpected argument \"\"\n" + usageOfSetup},
  };
  for (const Case& c : cases) {
    const Request request = readCommandLine(c.line);
    EXPECT_EQ(request.exitStatus, c.status) << c.line;
    EXPECT_EQ(request.diagnostics, c.diagnostics) << c.line;
  }
}

TEST(ReadCommandLine, SilentNamedAnywhere) {
  // silentNamed says that the option was written, not that it is on: -silent=false and even
  // --silent=maybe count. It holds also where parsing gives up earlier or reads the word
  // differently, as after -h, /S, -owner-sid or --. The name must match whole, behind one or two
  // dashes.
  const std::pair<std::string, bool> cases[] = {
      {"setup", false},
      {"setup -h", false},
      {"setup /?", false},
      {"setup -quiet", false},
      {"setup -silentx", false},
      {"setup silent", false},
      {"setup ---silent", false},
      {"setup -silent", true},
      {"setup --silent", true},
      {"setup -silent=false", true},
      {"setup --silent=maybe", true},
      {"setup -h -silent", true},
      {"setup /S -silent", true},
      {"setup -owner-sid -silent", true},
      {"setup -- -silent", true},
      {"-silent", false},  // the program's name is no argument
  };
  for (const auto& [line, named] : cases) {
    EXPECT_EQ(readCommandLine(line).silentNamed, named) << line;
  }
}

TEST(ReadCommandLine, OptionsAfterTheProgramName) {
  // The quotes keep the spaces inside one argument and are themselves removed, for the program's
  // path as for the SID.
  const Request request =
      readCommandLine("\"C:\\x y\\setup.exe\" --uninstall --purge -owner-sid \"a b\"");
  ASSERT_FALSE(request.exitStatus);
  // The empty list only feeds the failure message; there are no split arguments to print here.
  expectEqual(request.options, make(true, true, false, "a b"), {});
  // The program name is never taken for an option.
  EXPECT_FALSE(readCommandLine("-silent").options.silent);
}

}  // namespace
}  // namespace tavrin
