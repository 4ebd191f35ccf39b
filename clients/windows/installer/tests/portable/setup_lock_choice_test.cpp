// What a setup does with the lock it tried to take in the namespace of all
// setups. Private namespaces do not exist under Wine, so the choice is
// shown here as a table.
#include "base/setup_lock_choice.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(SetupLockChoice, AMutexMadeInAnotherSetupsNamespaceIsGivenUpThreeTimes) {
  struct Case {
    const char* name;
    bool madeNamespace, madeMutex;
    int retries;
    LockChoice expected;
  };
  const Case cases[] = {
      {"made both", true, true, 0, LockChoice::hold},
      {"made both after retrying", true, true, 2, LockChoice::hold},
      {"found the mutex in its own namespace", true, false, 0, LockChoice::busy},
      {"found the mutex in an opened namespace", false, false, 0, LockChoice::busy},
      {"found the mutex after retrying", false, false, 3, LockChoice::busy},
      {"made the mutex in an opened namespace", false, true, 0, LockChoice::retry},
      {"the second retry", false, true, 1, LockChoice::retry},
      {"the third retry", false, true, 2, LockChoice::retry},
      {"after the third retry, as before", false, true, 3, LockChoice::hold},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lockChoice(c.madeNamespace, c.madeMutex, c.retries), c.expected) << c.name;
  EXPECT_EQ(lockRetryMilliseconds, 50u);
}

}  // namespace
}  // namespace tavrin
