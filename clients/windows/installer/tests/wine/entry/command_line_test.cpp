// The built setup program started with real command lines, always with
// -silent in effect (or ending before any action), so that no dialog shows:
// a dialog would keep it running and fail the wait.
#include <gtest/gtest.h>

#include "expected.h"
#include "sandbox.h"
#include "support/child.h"

namespace tavrin::test {
namespace {

using SetupCommandLine = OnAMachine;

Outcome runToEnd(const std::wstring& commandLine, bool standardError = true) {
  Child child(setupExe(), commandLine, standardError);
  EXPECT_TRUE(child.started());
  std::optional<Outcome> outcome = child.wait(patience);
  if (!outcome) {
    ADD_FAILURE() << "still running (a dialog?): " << narrow(commandLine);
    return Outcome{0xFFFFFFFF, {}, {}};
  }
  EXPECT_EQ(outcome->out, "") << narrow(commandLine);
  return *outcome;
}

struct Case {
  std::vector<std::string> args;
  std::uint32_t status;
  std::string err;
};

TEST_F(SetupCommandLine, ExitStatusAndStandardError) {
  const std::string usage =
      "Usage of " + narrow(setupExe().wstring()) + ":\n" + std::string(usageListing);
  const std::string invalidSid = systemMessage(ERROR_INVALID_SID) + "\n";
  const Case cases[] = {
      {{"-h"}, 0, usage},
      {{"--help", "-bogus"}, 0, usage},
      {{"-silent", "-help=1"}, 0, usage},
      {{"-quiet"}, 2, "flag provided but not defined: -quiet\n" + usage},
      {{"-uninstall=yes"}, 2,
       "invalid boolean value \"yes\" for -uninstall: parse error\n" + usage},
      {{"-silent=\x01\"安\\\xef\xbb\xbf"}, 2,
       "invalid boolean value \"\\x01\\\"安\\\\\\ufeff\" for -silent: parse error\n" + usage},
      {{"-silent", "-owner-sid"}, 2, "flag needs an argument: -owner-sid\n" + usage},
      {{"---silent"}, 2, "bad flag syntax: ---silent\n" + usage},
      {{"-silent", "-=x"}, 2, "bad flag syntax: -=x\n" + usage},
      // Installs (the owner SID from the token when none is given).
      {{"-silent"}, 0, ""},
      {{"--silent", "-owner-sid="}, 0, ""},
      {{"-purge", "-silent"}, 0, ""},
      {{"-silent", "-owner-sid", "S-1-5-32-544"}, 0, ""},
      {{"-silent", "-owner-sid=BA"}, 0, ""},  // accepted by Windows, though not canonical
      {{"-silent", "--"}, 0, ""},
      // Whatever is not an option is refused before anything runs.
      {{"-silent", "/S", "-quiet"}, 2, "unexpected argument \"/S\"\n" + usage},
      {{"-silent", "/uninstall"}, 2, "unexpected argument \"/uninstall\"\n" + usage},
      {{"-silent", "--", "-quiet"}, 2, "unexpected argument \"-quiet\"\n" + usage},
      {{"-silent", ""}, 2, "unexpected argument \"\"\n" + usage},
      {{"-owner-sid", "-silent"}, 2, "flag needs an argument: -owner-sid\n" + usage},
      // A rejected owner SID ends the run before the install.
      {{"-silent", "-owner-sid", "bad"}, 1, invalidSid},
      {{"-silent", "-owner-sid", "S-1-5-21-x"}, 1, invalidSid},
  };
  for (const Case& c : cases) {
    const Outcome outcome = runToEnd(setupCommandLine(c.args));
    EXPECT_EQ(outcome.exitCode, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(outcome.err, c.err) << testing::PrintToString(c.args);
  }
}

TEST_F(SetupCommandLine, RawCommandLines) {
  const std::string listing(usageListing);
  const std::string invalidSid = systemMessage(ERROR_INVALID_SID) + "\n";
  struct Raw {
    std::wstring line;
    std::uint32_t status;
    std::string err;
  };
  const Raw cases[] = {
      // The program's name as invoked, split by the same rules.
      {L"setup -h", 0, "Usage of setup:\n" + listing},
      {L"\"my setup\" -h", 0, "Usage of my setup:\n" + listing},
      {L"C:\\dir\\\\\"x y\" -h", 0, "Usage of C:\\dir\\x y:\n" + listing},
      {L"setup \"-owner-sid=S-1-5-32-544\" -sil\"ent\"", 0, ""},
      {L"setup \"-silent\" \"-owner-sid\" \"\"", 0, ""},
      {L"setup\t-silent\t-owner-sid \"S-1-5-\"\"32-544\"", 1, invalidSid},
  };
  for (const Raw& c : cases) {
    const Outcome outcome = runToEnd(c.line);
    EXPECT_EQ(outcome.exitCode, c.status) << narrow(c.line);
    EXPECT_EQ(outcome.err, c.err) << narrow(c.line);
  }
}

TEST_F(SetupCommandLine, UninstallNeitherDerivesNorValidatesTheOwnerSid) {
  // Nothing is installed, so the uninstall has nothing to do and succeeds,
  // whatever follows -owner-sid.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-uninstall", "-silent"},
        {"-uninstall", "-silent", "-owner-sid=bogus"},
        {"-uninstall", "-silent", "-owner-sid", ""}}) {
    const Outcome outcome = runToEnd(setupCommandLine(args));
    EXPECT_EQ(outcome.exitCode, 0u) << testing::PrintToString(args);
    EXPECT_EQ(outcome.err, "") << testing::PrintToString(args);
  }
}

// With -silent named anywhere, nothing waits for a person, though what the
// program would write is then lost (the boxes shown otherwise: dialogs_test).
TEST_F(SetupCommandLine, MissingStandardErrorChangesNoExitStatus) {
  EXPECT_EQ(runToEnd(setupCommandLine({"-silent", "-owner-sid=bad"}), false).exitCode, 1u);
  EXPECT_EQ(runToEnd(setupCommandLine({"-quiet", "-silent"}), false).exitCode, 2u);
  EXPECT_EQ(runToEnd(setupCommandLine({"/S", "--silent=false"}), false).exitCode, 2u);
  EXPECT_EQ(runToEnd(setupCommandLine({"-h", "-silent"}), false).exitCode, 0u);
  EXPECT_EQ(runToEnd(setupCommandLine({"-silent"}), false).exitCode, 0u);
}

}  // namespace
}  // namespace tavrin::test
