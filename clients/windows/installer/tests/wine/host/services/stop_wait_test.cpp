// The stop wait one poll at a time, against a scripted service: what it
// queries, which polls send the stop control, how often it sleeps, and how
// it ends. The same wait runs against the real SCM in scm_test.cpp. Only
// here can the queries and sleeps be counted, a service keep running through
// a stop control (Wine's SCM refuses every stop control after the first),
// and a stop control be refused as not active at will.
#include <gtest/gtest.h>

#include <vector>

#include "host/services/services.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

struct Trace {
  int queries = 0;
  std::vector<int> controlPolls;  // the poll (1-based) in which each control went out
  int pauses = 0;
};

// Runs the wait against a service whose polls read `states` (the last one
// repeats) and whose answers to the stop controls are `refusals` (0 =
// accepted; accepted once they run out); every query fails with
// `queryError` when it is set.
Status runScript(const std::vector<DWORD>& states, const std::vector<DWORD>& refusals,
                 Trace& trace, DWORD queryError = 0) {
  return waitStopped("TavrinAgent", {
      .state = [&]() -> Result<std::uint32_t> {
        ++trace.queries;
        if (queryError) return windowsError(queryError);
        const std::size_t i = std::min<std::size_t>(trace.queries, states.size()) - 1;
        return std::uint32_t{states[i]};
      },
      .control = [&]() -> Status {
        trace.controlPolls.push_back(trace.queries);
        const std::size_t i = trace.controlPolls.size() - 1;
        if (i < refusals.size() && refusals[i]) return windowsError(refusals[i]);
        return success();
      },
      .pause = [&] { ++trace.pauses; },
  });
}

std::vector<int> polls(int from, int to) {
  std::vector<int> out;
  for (int i = from; i <= to; ++i) out.push_back(i);
  return out;
}

constexpr const char* kTimeout = "TavrinAgent did not stop within 30 seconds";

TEST(StopWait, EndsAsTheServiceBehaves) {
  struct Case {
    const char* what;
    std::vector<DWORD> states, refusals;
    const char* error;  // nullptr: success
    int queries;
    std::vector<int> controlPolls;
    int pauses;
  };
  const Case cases[] = {
      {"already stopped: one query, no control, no sleep",
       {SERVICE_STOPPED}, {}, nullptr, 1, {}, 0},
      {"running, stops promptly",
       {SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_STOPPED}, {}, nullptr, 3, {1}, 2},
      {"still starting: the control waits for the first poll that reads running",
       {SERVICE_START_PENDING, SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOP_PENDING,
        SERVICE_STOPPED},
       {}, nullptr, 5, {3}, 4},
      {"keeps running: the control goes out in every poll that reads running",
       {SERVICE_RUNNING, SERVICE_RUNNING, SERVICE_STOP_PENDING, SERVICE_RUNNING, SERVICE_STOPPED},
       {}, nullptr, 5, {1, 2, 4}, 4},
      {"stays stop-pending",
       {SERVICE_RUNNING, SERVICE_STOP_PENDING}, {}, kTimeout, 300, {1}, 300},
      {"paused: never sent the control",
       {SERVICE_PAUSED}, {}, kTimeout, 300, {}, 300},
      {"pausing and continuing: never sent the control",
       {SERVICE_PAUSE_PENDING, SERVICE_CONTINUE_PENDING}, {}, kTimeout, 300, {}, 300},
      {"never stops though told to in every poll",
       {SERVICE_RUNNING}, {}, kTimeout, 300, polls(1, 300), 300},
      {"stopped between query and control: not active is no error",
       {SERVICE_RUNNING, SERVICE_STOPPED}, {ERROR_SERVICE_NOT_ACTIVE}, nullptr, 2, {1}, 1},
      {"not active, yet running again in the next poll: told again",
       {SERVICE_RUNNING, SERVICE_RUNNING, SERVICE_STOPPED}, {ERROR_SERVICE_NOT_ACTIVE},
       nullptr, 3, {1, 2}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Trace trace;
    const Status result = runScript(c.states, c.refusals, trace);
    if (c.error) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().text, c.error);
      EXPECT_EQ(result.error().code, 0u);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error().text;
    }
    EXPECT_EQ(trace.queries, c.queries);
    EXPECT_EQ(trace.controlPolls, c.controlPolls);
    EXPECT_EQ(trace.pauses, c.pauses);
  }
}

TEST(StopWait, EveryOtherRefusalOfTheControlEndsItAtOnce) {
  for (DWORD code : {DWORD{ERROR_INVALID_SERVICE_CONTROL}, DWORD{ERROR_SERVICE_CANNOT_ACCEPT_CTRL},
                     DWORD{ERROR_ACCESS_DENIED}, DWORD{ERROR_SERVICE_REQUEST_TIMEOUT}}) {
    SCOPED_TRACE(code);
    Trace trace;
    const Status result =
        runScript({SERVICE_START_PENDING, SERVICE_RUNNING, SERVICE_STOPPED}, {code}, trace);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, code);
    EXPECT_EQ(result.error().text, winErrorText(code));
    EXPECT_EQ(trace.queries, 2);
    EXPECT_EQ(trace.pauses, 1);
  }
}

TEST(StopWait, AFailedQueryEndsItWithThatError) {
  Trace trace;
  const Status result = runScript({SERVICE_RUNNING}, {}, trace, ERROR_INVALID_HANDLE);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().code, DWORD{ERROR_INVALID_HANDLE});
  EXPECT_EQ(result.error().text, winErrorText(ERROR_INVALID_HANDLE));
  EXPECT_EQ(trace.queries, 1);
  EXPECT_TRUE(trace.controlPolls.empty());
  EXPECT_EQ(trace.pauses, 0);
}

TEST(StopWait, TheTimeoutNamesTheService) {
  const Status result = waitStopped("TavrinFrp", {
      .state = []() -> Result<std::uint32_t> { return std::uint32_t{SERVICE_STOP_PENDING}; },
      .control = [] { return success(); },
      .pause = [] {},
  });
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().text, "TavrinFrp did not stop within 30 seconds");
}

}  // namespace
}  // namespace tavrin
