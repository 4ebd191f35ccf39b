/*
 * Tests the mutex first: one that was found means busy, whatever the namespace or retry count.
 */
#include "base/setup_lock_choice.h"

namespace tavrin {

LockChoice lockChoice(bool madeNamespace, bool madeMutex, int retries) {
  if (!madeMutex) return LockChoice::busy;
  if (madeNamespace || retries >= lockRetries) return LockChoice::hold;
  return LockChoice::retry;
}

}  // namespace tavrin
