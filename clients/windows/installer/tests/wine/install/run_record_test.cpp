// Every install run leaves one event in the Application event log: what the
// built program hands ReportEventW, as Wine prints it, and the registration
// of the product's event source in the real registry.
#include <gtest/gtest.h>

#include "base/layout.h"
#include "host/win/wide.h"
#include "installed.h"
#include "support/event_log.h"
#include "support/registry_values.h"

namespace tavrin::test {
namespace {

const std::string owner = "S-1-5-21-1111111111-2222222222-3333333333-1001";

struct Recorded {
  std::string err;  // the program's own standard error
  std::vector<ReportedEvent> events;
};

// The setup program run with Wine's event log channel on.
Recorded setupRecorded(const std::vector<std::string>& args, std::uint32_t exitCode) {
  const WineDebugLog log;
  Launch launch;
  launch.program = setupExe();
  launch.args = args;
  launch.env = {std::string(eventLogChannel)};
  const Outcome outcome = runProgram(launch);
  EXPECT_EQ(outcome.exitCode, exitCode) << outcome.err;
  return {outcome.err, log.events()};
}

// The source names .NET Framework's message file, whose message for every
// event is the event's own text.
void expectSourceRegistered() {
  const std::optional<RegistryValues> source =
      machineValues("SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tavrin");
  ASSERT_TRUE(source);
  EXPECT_EQ(*source,
            (RegistryValues{
                {"EventMessageFile",
                 {REG_EXPAND_SZ,
                  "%SystemRoot%\\Microsoft.NET\\Framework64\\v4.0.30319\\EventLogMessages.dll"}},
                {"TypesSupported", {REG_DWORD, "5"}}}));
}

TEST(RunRecord, InstallUpdateAndAFailedUpdateEachLeaveOneEvent) {
  if (!WineDebugLog().available()) GTEST_SKIP() << noDebugLog;
  Machine machine;
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                   L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tavrin");

  Recorded err = setupRecorded({"-silent", "-owner-sid", owner}, 0);
  EXPECT_EQ(err.err, "");
  expectOneEvent(err.events, EVENTLOG_INFORMATION_TYPE, 1000,
                 "Tavrin 0.3.18: install succeeded\r\nowner: " + owner +
                     " (given with -owner-sid)");
  expectSourceRegistered();

  err = setupRecorded({"--silent", "--owner-sid=" + owner}, 0);
  EXPECT_EQ(err.err, "");
  expectOneEvent(err.events, EVENTLOG_INFORMATION_TYPE, 1002,
                 "Tavrin 0.3.18: update from 0.3.18 succeeded\r\nowner: " + owner +
                     " (given with -owner-sid)");

  // The version an update replaces is the one the entry names.
  ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, wide(layout::uninstallKey).c_str(),
                              L"DisplayVersion", REG_SZ, L"0.2.9", 12),
            ERROR_SUCCESS);
  machine.tools.answer({{.tool = "powershell.exe", .contains = "Get-Process", .exitCode = 1}});
  err = setupRecorded({"-silent", "-owner-sid", owner}, 1);
  const std::string refused = "请先退出 Tavrin 界面，再安装或卸载。后台连接暂时保持";
  EXPECT_EQ(err.err, refused + "\n");
  expectOneEventAsFarAsPrinted(err.events, EVENTLOG_ERROR_TYPE, 1003,
                 "Tavrin 0.3.18: update from 0.2.9 failed\r\nowner: " + owner +
                     " (given with -owner-sid)\r\nerror: " + refused +
                     // What the check answered: the stand-in exits 1 and prints nothing.
                     "\r\ncause: powershell.exe failed: exit status 1 ");
  expectSourceRegistered();
}

// An owner SID that Windows refuses ends the run before install starts: a
// failed install all the same, with the error standard error gets, and the
// source registered for it.
TEST(RunRecord, ARefusedOwnerIsAFailedInstall) {
  if (!WineDebugLog().available()) GTEST_SKIP() << noDebugLog;
  Machine machine;
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE,
                   L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tavrin");
  const Recorded err = setupRecorded({"-silent", "-owner-sid", "S-1-x"}, 1);
  ASSERT_FALSE(err.err.empty());
  ASSERT_EQ(err.err.back(), '\n');
  const std::string line = err.err.substr(0, err.err.size() - 1);
  expectOneEvent(err.events, EVENTLOG_ERROR_TYPE, 1001,
                 "Tavrin 0.3.18: install failed\r\nerror: " + line);
  expectSourceRegistered();
  EXPECT_FALSE(readUninstallEntry().has_value());
}

// Help and a command line that cannot be parsed run no action: no event.
TEST(RunRecord, NoActionNoEvent) {
  if (!WineDebugLog().available()) GTEST_SKIP() << noDebugLog;
  Machine machine;
  EXPECT_TRUE(setupRecorded({"-help"}, 0).events.empty());
  EXPECT_TRUE(setupRecorded({"-quiet"}, 2).events.empty());
}

}  // namespace
}  // namespace tavrin::test
