// Every install run leaves one event in the Application event log: what the
// built program hands ReportEventW, as Wine prints it, and the registration
// of the product's event source in the real registry.
#include <gtest/gtest.h>

#include <windows.h>
// after windows.h
#include <sddl.h>

#include "base/layout.h"
#include "host/processes/setup_lock.h"
#include "host/win/handles.h"
#include "host/win/wide.h"
#include "installed.h"
#include "support/event_log.h"
#include "support/expected.h"
#include "support/registry_values.h"

namespace tavrin::test {
namespace {

const std::string owner = "S-1-5-21-1111111111-2222222222-3333333333-1001";

struct Recorded {
  std::string err;  // the program's own standard error
  std::vector<ReportedEvent> events;
};

// The setup program run on the machine, and the events it handed Wine.
Recorded setupRecorded(const Machine& machine, const std::vector<std::string>& args,
                       std::uint32_t exitCode) {
  const Outcome outcome = machine.setup(args, exitCode);
  EXPECT_EQ(outcome.exitCode, exitCode) << outcome.err;
  return {outcome.err, reportedEvents(machine.lastRunWineDebug())};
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

  Recorded err = setupRecorded(machine, {"-silent", "-owner-sid", owner}, 0);
  EXPECT_EQ(err.err, "");
  expectOneEvent(err.events, EVENTLOG_INFORMATION_TYPE, 1000,
                 "Tavrin 0.3.18: install succeeded\r\nowner: " + owner +
                     " (given with -owner-sid)");
  expectSourceRegistered();

  err = setupRecorded(machine, {"--silent", "--owner-sid=" + owner}, 0);
  EXPECT_EQ(err.err, "");
  expectOneEvent(err.events, EVENTLOG_INFORMATION_TYPE, 1002,
                 "Tavrin 0.3.18: update from 0.3.18 succeeded\r\nowner: " + owner +
                     " (given with -owner-sid)");

  // The version an update replaces is the one the entry names.
  ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, wide(layout::uninstallKey).c_str(),
                              L"DisplayVersion", REG_SZ, L"0.2.9", 12),
            ERROR_SUCCESS);
  machine.tools.answer({{.tool = "powershell.exe", .contains = "Get-Process", .exitCode = 1}});
  err = setupRecorded(machine, {"-silent", "-owner-sid", owner}, 1);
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
  const Recorded err = setupRecorded(machine, {"-silent", "-owner-sid", "S-1-x"}, 1);
  ASSERT_FALSE(err.err.empty());
  ASSERT_EQ(err.err.back(), '\n');
  const std::string line = err.err.substr(0, err.err.size() - 1);
  expectOneEvent(err.events, EVENTLOG_ERROR_TYPE, 1001,
                 "Tavrin 0.3.18: install failed\r\nerror: " + line);
  expectSourceRegistered();
  EXPECT_FALSE(readUninstallEntry().has_value());
}

// A setup refused because another runs did nothing: no event. Another
// setup's lock is its mutex, made here as a setup makes it where the system
// has no private namespaces.
TEST(RunRecord, ARunRefusedWhileAnotherSetupRunsLeavesNoEvent) {
  if (!WineDebugLog().available()) GTEST_SKIP() << noDebugLog;
  if (const HANDLE boundary = ::CreateBoundaryDescriptorW(L"probe", 0)) {
    ::DeleteBoundaryDescriptor(boundary);
    GTEST_SKIP() << "this system has private namespaces: another setup's lock is not made here";
  }
  Machine machine;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)", SDDL_REVISION_1, &sd, nullptr));
  const UniqueLocal owned(sd);
  SECURITY_ATTRIBUTES sa{sizeof(sa), sd, FALSE};
  const UniqueHandle anotherSetup(::CreateMutexW(&sa, FALSE, setupLockGlobalName));
  ASSERT_TRUE(anotherSetup);
  const Recorded refused =
      setupRecorded(machine, {"-silent", "-owner-sid", owner}, anotherSetupStatus);
  EXPECT_EQ(refused.err, anotherSetupLine);
  EXPECT_TRUE(refused.events.empty());
}

// Help and a command line that cannot be parsed run no action: no event.
TEST(RunRecord, NoActionNoEvent) {
  if (!WineDebugLog().available()) GTEST_SKIP() << noDebugLog;
  Machine machine;
  EXPECT_TRUE(setupRecorded(machine, {"-help"}, 0).events.empty());
  EXPECT_TRUE(setupRecorded(machine, {"-quiet"}, 2).events.empty());
}

}  // namespace
}  // namespace tavrin::test
