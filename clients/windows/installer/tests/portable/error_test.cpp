#include "base/error.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Error, FileErrorReadsOperationPathAndCauseAndKeepsTheCause) {
  const Error e = fileError("open", "C:\\x\\y.txt", systemError(5, "Access is denied."));
  EXPECT_EQ(e.text, "open C:\\x\\y.txt: Access is denied.");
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
}

}  // namespace
}  // namespace tavrin
