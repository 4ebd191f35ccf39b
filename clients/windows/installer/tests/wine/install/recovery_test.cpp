// A failed update leaves the device as connected as it was: the agent that
// ran before runs again, for the owner it was registered for, with the data
// it had, and the next run completes. Each update runs without -owner-sid,
// as fleet tools start it, so that the owner it keeps is the installed
// agent's. The record of the failed run says what became of the agent.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "installed.h"
#include "support/event_log.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

const std::string earlierOwner = "S-1-5-21-1111111111-2222222222-3333333333-1001";
constexpr std::string_view identity = "the device's identity";

struct Recorded {
  Outcome outcome;
  std::vector<ReportedEvent> events;
};

// The setup program run without -owner-sid, with Wine's event log channel on.
Recorded update() {
  const WineDebugLog log;
  Launch launch;
  launch.program = setupExe();
  launch.args = {"-silent"};
  launch.env = {std::string(eventLogChannel)};
  Recorded recorded{runProgram(launch), {}};
  recorded.events = log.events();
  return recorded;
}

// An installation whose agent runs for the earlier owner and has written
// its identity into the data folder.
void installEarlier(const Machine& machine) {
  ASSERT_EQ(machine.setup({"-silent", "-owner-sid", earlierOwner}).exitCode, 0u);
  ASSERT_TRUE(waitForServiceState(L"TavrinAgent", SERVICE_RUNNING));
  writeFile(wide(machine.data + "\\identity"), identity);
}

// The agent as the earlier installation left it: running, for the earlier
// owner, its identity in place.
void expectConnectedAsBefore(const Machine& machine) {
  EXPECT_TRUE(waitForServiceState(L"TavrinAgent", SERVICE_RUNNING));
  EXPECT_EQ(readService(L"TavrinAgent").commandLine,
            "\"" + machine.root + "\\TavrinAgent.exe\" -owner-sid " + earlierOwner);
  EXPECT_EQ(readService(L"TavrinFrp").state, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(readFile(wide(machine.data + "\\identity")), identity);
}

// The failed update's one event: the error, its cause where the error's
// text hides it, and the agent started again. Wine prints only the start of
// a long text: that start must match.
void expectFailedUpdateEvent(const Recorded& run, const std::string& error,
                             const std::string& cause,
                             const std::string& agent = "started again") {
  if (!WineDebugLog().available()) return;
  std::string text = "Tavrin 0.3.18: update from 0.3.18 failed\r\nowner: " + earlierOwner +
                     " (kept from the installed agent)\r\nerror: " + error;
  if (!cause.empty()) text += "\r\ncause: " + cause;
  expectOneEventAsFarAsPrinted(run.events, EVENTLOG_ERROR_TYPE, 1003,
                               text + "\r\nagent: " + agent);
}

// Opened as a reader would: reading shared, neither writing nor deleting.
UniqueFile hold(const std::string& path) {
  return UniqueFile(::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
}

struct StepCase {
  const char* step;
  std::vector<FakeRule> rules;
  std::function<UniqueFile(const Machine&)> prepare;
  std::string error;
  std::string cause;  // what the record adds, empty when nothing
  // The agent's line in the record.
  std::string agent = "started again";
};

const StepCase steps[] = {
    {"signature check",
     {{.tool = "powershell.exe",
       .contains = "Get-AuthenticodeSignature",
       .writes = {{Stream::out, "NotSigned\r\n"}},
       .exitCode = 1}},
     {},
     "WireGuard MSI signature verification failed",
     "powershell.exe failed: exit status 1 NotSigned\r\n"},
    {"msiexec",
     {{.tool = "msiexec.exe",
       .writes = {{Stream::err, "Fatal error during installation.\r\n"}},
       .exitCode = 1603}},
     {},
     "msiexec.exe failed: exit status 1603 Fatal error during installation.\r\n",
     ""},
    {"firewall rule",
     {{.tool = "powershell.exe",
       .contains = "New-NetFirewallRule",
       .writes = {{Stream::err, "New-NetFirewallRule : Access denied\r\n"}},
       .exitCode = 1}},
     {},
     "Tavrin P2P UDP firewall rule could not be installed",
     "powershell.exe failed: exit status 1 New-NetFirewallRule : Access denied\r\n"},
    {"setup copy",
     {},
     [](const Machine& m) {
       writeFile(wide(m.root + "\\Tavrin-Setup.exe.new"), "");
       return hold(m.root + "\\Tavrin-Setup.exe.new");
     },
     "",  // named below: it holds the install folder's path
     ""},
    {"shortcut",
     {{.tool = "powershell.exe",
       .contains = "CreateShortcut",
       .writes = {{Stream::err, "COM object not found\r\n"}},
       .exitCode = 1}},
     {},
     "powershell.exe failed: exit status 1 COM object not found\r\n",
     "",
     // Made while the agent started: it was never stopped again.
     "started while the shortcut was made"},
};

TEST(Recovery, AFailedUpdateStartsTheAgentAgainAndTheNextRunCompletes) {
  for (const StepCase& c : steps) {
    SCOPED_TRACE(c.step);
    Machine machine;
    ASSERT_NO_FATAL_FAILURE(installEarlier(machine));
    const std::string error =
        c.error.empty() ? "open " + machine.root + "\\Tavrin-Setup.exe.new: " +
                              winErrorText(ERROR_SHARING_VIOLATION)
                        : c.error;
    {
      machine.tools.answer(c.rules);
      const UniqueFile held = c.prepare ? c.prepare(machine) : UniqueFile();
      const Recorded failed = update();
      EXPECT_EQ(failed.outcome.exitCode, 1u);
      EXPECT_EQ(failed.outcome.err, error + "\n");
      expectConnectedAsBefore(machine);
      expectFailedUpdateEvent(failed, error, c.cause, c.agent);
    }
    machine.tools.answer({});
    const Recorded again = update();
    EXPECT_EQ(again.outcome.exitCode, 0u) << again.outcome.err;
    expectConnectedAsBefore(machine);
  }
}

// Windows Installer busy with another package: the run exits as deployment
// tools retry, and says why.
TEST(Recovery, ABusyWindowsInstallerIsRetriedWithTheAgentRunning) {
  Machine machine;
  ASSERT_NO_FATAL_FAILURE(installEarlier(machine));
  machine.tools.answer({{.tool = "msiexec.exe",
                         .writes = {{Stream::out, "Another installation is in progress.\r\n"}},
                         .exitCode = 1618}});
  const Recorded busy = update();
  const std::string error =
      "Windows Installer is busy with another installation; run setup again once it has finished";
  EXPECT_EQ(busy.outcome.exitCode, 1618u);
  EXPECT_EQ(busy.outcome.err, error + "\n");
  expectConnectedAsBefore(machine);
  expectFailedUpdateEvent(
      busy, error, "msiexec.exe failed: exit status 1618 Another installation is in progress.\r\n");
}

// A reader of the installed setup copy is waited for as a holder of the
// executables is, then named.
TEST(Recovery, AHeldSetupCopyIsWaitedForThenNamed) {
  Machine machine;
  ASSERT_NO_FATAL_FAILURE(installEarlier(machine));
  const std::string copy = machine.root + "\\Tavrin-Setup.exe";
  const UniqueFile held = hold(copy);
  ASSERT_TRUE(held);
  const Recorded failed = update();
  const std::string error = "请退出占用 Tavrin-Setup.exe 的进程后重试: open " + copy + ": " +
                            winErrorText(ERROR_SHARING_VIOLATION);
  EXPECT_EQ(failed.outcome.exitCode, 1u);
  EXPECT_EQ(failed.outcome.err, error + "\n");
  expectConnectedAsBefore(machine);
  expectFailedUpdateEvent(failed, error, "");
}

}  // namespace
}  // namespace tavrin::test
