/*
 * Checks how an error carries its text, its cause and its numbers. Errors form a chain through the
 * cause: systemError makes a link with a Windows code, while fileError and wrap put a link with
 * its own text in front. errorCode, isNotFound and exitStatusOf look along that chain, and 0 means
 * that it holds no such number.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Error, FileErrorReadsOperationPathAndCauseAndKeepsTheCause) {
  const Error e = fileError("open", "C:\\x\\y.txt", systemError(5, "Access is denied."));
  EXPECT_EQ(e.text, "open C:\\x\\y.txt: Access is denied.");
  // This has to stop the test on failure, because the next line reads through the pointer.
  ASSERT_NE(e.cause, nullptr);
  EXPECT_EQ(e.cause->text, "Access is denied.");
  EXPECT_EQ(errorCode(e), 5u);
}

TEST(Error, NotFoundIsRecognisedByCodeAlongTheChain) {
  struct Case {
    Error error;
    bool notFound;
  };
  const Case cases[] = {
      {systemError(2, "f"), true},
      {systemError(3, "p"), true},
      {systemError(53, "n"), true},
      {systemError(5, "denied"), false},
      {fail("The system cannot find the file specified."), false},  // text alone never counts
      {fileError("remove", "C:\\a", systemError(3, "p")), true},
      {wrap("outer: inner", fileError("open", "C:\\a", systemError(2, "f"))), true},
      {wrap("outer: inner", fileError("open", "C:\\a", systemError(32, "busy"))), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isNotFound(c.error), c.notFound) << c.error.text;
}

TEST(Error, OurOwnErrorsCarryNoCodeAndNoCause) {
  const Error e = fail("invalid payload path");
  EXPECT_EQ(e.text, "invalid payload path");
  EXPECT_EQ(e.code, 0u);
  EXPECT_EQ(e.cause, nullptr);
  EXPECT_EQ(errorCode(e), 0u);
  EXPECT_EQ(exitStatusOf(e), 0u);
}

// A tool's exit status is found wherever the chain carries it, and is not a
// Windows error code.
TEST(Error, ExitStatusAlongTheChain) {
  const Error status{"exit status 1618", 0, nullptr, 1618};
  const Error tool = wrap("msiexec.exe failed: exit status 1618 ", status);
  struct Case {
    Error error;
    std::uint32_t exitStatus;
  };
  const Case cases[] = {
      {status, 1618},
      {tool, 1618},
      {insteadOf("busy", tool), 1618},
      {fileError("open", "C:\\x", systemError(1618, "busy")), 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exitStatusOf(c.error), c.exitStatus) << c.error.text;
    // 1618 serves both as an exit status and as a Windows code, so mixing up the two fails here:
    // the tool rows expect code 0, the last row code 1618 and status 0.
    EXPECT_EQ(errorCode(c.error), c.exitStatus == 0 ? 1618u : 0u) << c.error.text;
  }
}

}  // namespace
}  // namespace tavrin
