// What a setup does with the one-setup lock it has just tried to take in the
// namespace of all setups: pure, so that what Wine cannot run (it has no
// private namespaces) is checked as a table.
#pragma once

namespace tavrin {

// How often a setup lets go and tries again when it made the lock in a
// namespace whose maker may be leaving, and how long it waits before each.
inline constexpr int lockRetries = 3;
inline constexpr unsigned lockRetryMilliseconds = 50;

enum class LockChoice {
  hold,   // keep the namespace and the mutex for the rest of the run
  busy,   // another setup holds it: let go of everything, touch nothing
  retry,  // let go of both, wait, and take it again
};

// `madeNamespace`: this setup created the namespace (rather than opened
// one); `madeMutex`: it created the mutex (rather than found it);
// `retries`: how often it has let go and tried again so far. A namespace
// can no longer be opened once its maker's handle closes, while what is in
// it lives on: a mutex made in a namespace someone else made may soon be
// out of every newcomer's sight, so it is given up while that maker is
// likely leaving, and kept after the last retry, as before.
LockChoice lockChoice(bool madeNamespace, bool madeMutex, int retries);

}  // namespace tavrin
