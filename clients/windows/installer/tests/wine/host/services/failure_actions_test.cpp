// The failure-actions configuration as it is handed to the SCM. Wine accepts
// it and stores nothing, so it cannot be read back: it is checked here, field
// by field, before it goes out.
#include <gtest/gtest.h>

#include "host/services/services.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// The install hands the SCM exactly this definition.
TEST(FailureActions, TheAgentIsRestartedAfterFiveSecondsAndItsCountResetAfterAMinute) {
  std::vector<SC_ACTION> actions = scActions(agentFailureActions.actions);
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(actions[0].Type, 1u);  // SC_ACTION_RESTART
  EXPECT_EQ(actions[0].Delay, 5000u);

  const SERVICE_FAILURE_ACTIONSW info = failureActionsInfo(actions, agentFailureActions.reset);
  EXPECT_EQ(info.dwResetPeriod, 60u);
  EXPECT_EQ(info.lpRebootMsg, nullptr);
  EXPECT_EQ(info.lpCommand, nullptr);
  EXPECT_EQ(info.cActions, 1u);
  EXPECT_EQ(info.lpsaActions, actions.data());
}

TEST(FailureActions, KeepTheirOrderTypesAndDelays) {
  std::vector<SC_ACTION> actions = scActions(
      {{SC_ACTION_RESTART, 1500ms}, {SC_ACTION_RUN_COMMAND, 0ms}, {SC_ACTION_NONE, 2min}});
  ASSERT_EQ(actions.size(), 3u);
  EXPECT_EQ(actions[0].Type, SC_ACTION_RESTART);
  EXPECT_EQ(actions[0].Delay, 1500u);
  EXPECT_EQ(actions[1].Type, SC_ACTION_RUN_COMMAND);
  EXPECT_EQ(actions[1].Delay, 0u);
  EXPECT_EQ(actions[2].Type, SC_ACTION_NONE);
  EXPECT_EQ(actions[2].Delay, 120000u);

  const SERVICE_FAILURE_ACTIONSW info = failureActionsInfo(actions, 86400s);
  EXPECT_EQ(info.dwResetPeriod, 86400u);
  EXPECT_EQ(info.cActions, 3u);
  EXPECT_EQ(info.lpsaActions, actions.data());
}

}  // namespace
}  // namespace tavrin
