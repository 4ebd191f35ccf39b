// The whole life of the product on one machine, with the real setup program:
// install, update, uninstall with and without purge, from the build and from
// the installed copy as Windows' list of installed programs starts it.
// Real: Service Control Manager, registry, files, msiexec with the sample
// WireGuard package, the agent stand-in running as a service. PowerShell is
// the test tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "machine.h"
#include "support/expected.h"
#include "support/child.h"
#include "support/environment.h"
#include "support/event_log.h"
#include "support/fake_tool.h"
#include "support/held_file.h"
#include "support/process.h"
#include "support/setup_run.h"
#include "support/tree_files.h"
#include "support/registry_values.h"

namespace tavrin::test {
namespace {

// The uninstall runs before its dialog shows: a longer safety net.
constexpr std::chrono::seconds uninstallPatience{60};

constexpr std::string_view clientRunning = "请先退出 Tavrin 界面，再安装或卸载。后台连接暂时保持";
constexpr std::string_view firewallScript =
    "$ErrorActionPreference='Stop'; Get-NetFirewallRule -Name 'Tavrin-P2P-UDP' -ErrorAction "
    "SilentlyContinue | Remove-NetFirewallRule -ErrorAction Stop; exit 0";
constexpr wchar_t uninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin";

std::vector<std::string> powershell(std::string_view script) {
  return {"-NoProfile", "-NonInteractive", "-Command", std::string(script)};
}

class Lifecycle : public testing::Test {
 protected:
  Restore restore;  // first made, last undone
  FakeTools tools;
  SystemStandIn standIn{tools, systemPowershellPath()};
  const Places at = places();
  const std::string identity = std::string("device identity\0\xff", 18);
  const std::string tunnelConfig = "[Interface]\r\nPrivateKey = secret\r\n";

  mutable std::string wineDebug;  // what Wine printed during the last run

  Outcome setup(const std::vector<std::string>& args, std::uint32_t expected = 0,
                std::string_view expectedErr = {}) const {
    Launch launch;
    launch.program = setupExe();
    launch.args = args;
    return runSetup(tools, std::move(launch), expected, wineDebug, expectedErr);
  }

  // An uninstall: its outcome, and the events it reported.
  std::pair<Outcome, std::vector<ReportedEvent>> uninstallRecorded(
      const std::vector<std::string>& args, std::uint32_t expected) const {
    if (!WineDebugLog().available()) ADD_FAILURE() << noDebugLog;
    Outcome o = setup(args, expected);
    return {std::move(o), reportedEvents(wineDebug)};
  }

  // A complete installation with data, the Explorer entry and the shortcut.
  void install() const {
    const Outcome o = setup({"-silent"});
    ASSERT_EQ(o.exitCode, 0u) << o.err;
    ASSERT_TRUE(waitForServiceState(L"TavrinAgent", SERVICE_RUNNING));
    createMarkedExplorerEntry();
    createShortcut();
    ASSERT_EQ(observe(), installed);
    tools.clearCalls();
  }

  void writeData() const {
    writeFile(at.data / L"identity.bin", identity);
    writeFile(at.tunnel / L"Tavrin.conf", tunnelConfig);
  }

  // The scripts PowerShell was given since the last look, each as the
  // arguments after the program name.
  std::vector<std::vector<std::string>> scripts() const {
    std::vector<std::vector<std::string>> seen;
    for (const FakeCall& call : tools.calls()) {
      EXPECT_EQ(call.tool(), "powershell.exe");
      seen.emplace_back(call.argv.begin() + (call.argv.empty() ? 0 : 1), call.argv.end());
    }
    tools.clearCalls();
    return seen;
  }

  std::string clientCheck() const {
    return clientCheckScript(narrow((at.root / L"Tavrin.exe").wstring()));
  }

  // What an uninstall that gets past the firewall step asks of PowerShell.
  std::vector<std::vector<std::string>> uninstallScripts() const {
    return {powershell(clientCheck()), powershell(firewallScript)};
  }

  std::string wireguardCalls() const {
    return readFile(at.wireguard.parent_path() / L"wireguard.calls");
  }

  // Runs a failing uninstall, checks what it reported and left, takes the
  // cause away with `cure` and runs it again: an interrupted uninstall can
  // be repeated to the end.
  template <class Cure>
  void failThenRepeat(const std::string& error, const State& left, const std::string& wireguard,
                      Cure cure) {
    const Outcome failed = setup({"-uninstall", "-purge", "-silent"}, 1, error + "\n");
    EXPECT_EQ(failed.exitCode, 1u);
    EXPECT_EQ(failed.err, error + "\n");
    EXPECT_EQ(observe(), left);
    EXPECT_EQ(wireguardCalls(), wireguard);
    cure();
    const Outcome repeated = setup({"-uninstall", "-purge", "-silent"});
    EXPECT_EQ(repeated.exitCode, 0u) << repeated.err;
    EXPECT_EQ(repeated.err, "");
    EXPECT_EQ(observe(), State{.wireguard = true});
  }
};

// What an uninstall run from the installed copy leaves until the next
// restart: that copy alone, renamed to a name of its own in its folder and
// scheduled for deletion under that name, so that an install before the
// restart keeps the copy it writes at the old name.
void expectOnlyTheRunningCopySetAside(const std::filesystem::path& root,
                                      const std::filesystem::path& copy) {
  std::vector<std::filesystem::path> left;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    left.push_back(entry.path());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.front().parent_path(), copy.parent_path());
  EXPECT_TRUE(left.front().filename().wstring().starts_with(copy.filename().wstring() +
                                                            L".removed-"));
  EXPECT_TRUE(scheduledForDeletion(left.front()));
  EXPECT_FALSE(scheduledForDeletion(copy));
}

TEST_F(Lifecycle, InstallUpdateUninstallReinstallAndUninstallFromTheList) {
  ASSERT_NO_FATAL_FAILURE(install());
  writeData();
  ASSERT_NO_FATAL_FAILURE(install());  // the update
  EXPECT_EQ(readFile(at.data / L"identity.bin"), identity);
  EXPECT_EQ(readFile(at.tunnel / L"Tavrin.conf"), tunnelConfig);

  // Without purge the identities stay, and so does WireGuard.
  const auto [kept, keptEvents] = uninstallRecorded({"-uninstall", "-silent"}, 0);
  EXPECT_EQ(kept.exitCode, 0u) << kept.err;
  EXPECT_EQ(kept.err, "");
  expectOneEvent(keptEvents, EVENTLOG_INFORMATION_TYPE, 1004,
                 "Tavrin 0.3.18: uninstall without purge succeeded");
  EXPECT_EQ(observe(), (State{.data = true, .wireguard = true}));
  EXPECT_EQ(readFile(at.data / L"identity.bin"), identity);
  EXPECT_EQ(scripts(), uninstallScripts());
  EXPECT_EQ(wireguardCalls(), "/uninstalltunnelservice Tavrin\n");

  ASSERT_NO_FATAL_FAILURE(install());
  EXPECT_EQ(readFile(at.data / L"identity.bin"), identity);

  // Started as Windows' list of installed programs starts it: the command
  // that install registered, with its dialog.
  const std::filesystem::path copy = at.root / L"Tavrin-Setup.exe";
  const std::wstring command = registryText(HKEY_LOCAL_MACHINE, uninstallKey, L"UninstallString");
  ASSERT_EQ(command, L"\"" + copy.wstring() + L"\" --uninstall --purge");
  const WineDebugLog purgeLog;
  std::optional<Child> started;
  {
    // Wine's event log channel for this child only.
    const ScopedEnv channel("WINEDEBUG", eventLogChannel.substr(eventLogChannel.find('=') + 1));
    started.emplace(copy, command);
  }
  Child& child = *started;
  ASSERT_TRUE(child.started());
  const HWND dialog = findWindow(child.id(), {std::string(completionTitle), std::string(boxCaption)},
                                 uninstallPatience);
  ASSERT_NE(dialog, nullptr) << describe(child);
  EXPECT_EQ(windowText(dialog), completionTitle);
  std::vector<std::string> texts;
  HWND close = nullptr;
  for (const Control& c : controlsOf(dialog)) {
    if (c.className == L"Button") close = c.window;
    if (c.className != L"Button" && c.visible && !c.text.empty()) texts.push_back(c.text);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{std::string(removedInstruction),
                                             std::string(removedContent)}));
  ASSERT_NE(close, nullptr);
  press(close);
  const std::optional<Outcome> purged = child.wait(uninstallPatience);
  ASSERT_TRUE(purged);
  EXPECT_EQ(purged->exitCode, 0u) << purged->err;
  EXPECT_EQ(purged->err, "");
  // A run with its dialogs leaves its record all the same.
  expectOneEvent(purgeLog.events(), EVENTLOG_INFORMATION_TYPE, 1004,
                 "Tavrin 0.3.18: uninstall with purge succeeded");

  // Only the running copy stays, in the install directory, until the next
  // restart deletes it.
  EXPECT_EQ(observe(), (State{.root = true, .wireguard = true}));
  expectOnlyTheRunningCopySetAside(at.root, copy);
  EXPECT_EQ(scripts(), uninstallScripts());
  EXPECT_EQ(wireguardCalls(), "/uninstalltunnelservice Tavrin\n/uninstalltunnelservice Tavrin\n");
  // The event source stays, so that Event Viewer still shows the text of
  // every event the product wrote.
  const std::optional<RegistryValues> source = machineValues(
      "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tavrin");
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->contains("EventMessageFile"));
}

// What Intune and winget run for a silent uninstall: the entry's quiet
// command, as written. It shows no window (a dialog would wait for a click
// that never comes) and removes as the registered command does.
TEST_F(Lifecycle, TheQuietUninstallCommandRemovesWithoutAWindow) {
  ASSERT_NO_FATAL_FAILURE(install());
  writeData();
  const std::filesystem::path copy = at.root / L"Tavrin-Setup.exe";
  const std::wstring command =
      registryText(HKEY_LOCAL_MACHINE, uninstallKey, L"QuietUninstallString");
  ASSERT_EQ(command, L"\"" + copy.wstring() + L"\" --uninstall --purge --silent");
  Child child(copy, command);
  ASSERT_TRUE(child.started());
  const std::optional<Outcome> quiet = child.wait(uninstallPatience);
  ASSERT_TRUE(quiet) << "the quiet uninstall still runs: is it waiting on a window?";
  EXPECT_EQ(quiet->exitCode, 0u) << quiet->err;
  EXPECT_EQ(quiet->err, "");
  EXPECT_EQ(observe(), (State{.root = true, .wireguard = true}));
  expectOnlyTheRunningCopySetAside(at.root, copy);
  EXPECT_EQ(scripts(), uninstallScripts());
}

TEST_F(Lifecycle, NothingInstalledIsNothingToDo) {
  const Outcome o = setup({"-uninstall", "-purge", "-silent"});
  EXPECT_EQ(o.exitCode, 0u) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(observe(), State{});
  EXPECT_EQ(scripts(), uninstallScripts());
}

TEST_F(Lifecycle, RunningClientRefusesAndChangesNothing) {
  ASSERT_NO_FATAL_FAILURE(install());
  writeData();
  tools.answer({{.tool = "powershell.exe", .contains = "Get-Process -Name Tavrin", .exitCode = 1}});
  const auto [o, events] = uninstallRecorded({"-uninstall", "-purge", "-silent"}, 1);
  EXPECT_EQ(o.exitCode, 1u);
  EXPECT_EQ(o.err, std::string(clientRunning) + "\n");
  // The record keeps what the check answered (the stand-in prints nothing).
  expectOneEventAsFarAsPrinted(events, EVENTLOG_ERROR_TYPE, 1005,
                               "Tavrin 0.3.18: uninstall with purge failed\r\nerror: " +
                                   std::string(clientRunning) +
                                   "\r\ncause: powershell.exe failed: exit status 1 ");
  EXPECT_EQ(observe(), installed);
  EXPECT_EQ(serviceState(L"TavrinAgent"), static_cast<DWORD>(SERVICE_RUNNING));
  EXPECT_EQ(readFile(at.data / L"identity.bin"), identity);
  EXPECT_EQ(readFile(at.tunnel / L"Tavrin.conf"), tunnelConfig);
  EXPECT_EQ(scripts(), std::vector<std::vector<std::string>>{powershell(clientCheck())});
  EXPECT_EQ(wireguardCalls(), "");
}

TEST_F(Lifecycle, FirewallFailureStopsBeforeTheServicesAndARunAgainFinishes) {
  ASSERT_NO_FATAL_FAILURE(install());
  writeData();
  tools.answer({{.tool = "powershell.exe",
                 .contains = "Remove-NetFirewallRule",
                 .writes = {{Stream::err, "rule in use\r\n"}},
                 .exitCode = 1}});
  State left = installed;
  left.explorerClass = left.explorerNamespace = false;
  failThenRepeat("powershell.exe failed: exit status 1 rule in use\r\n", left, "",
                 [&] { tools.answer({}); });
}

TEST_F(Lifecycle, HeldTunnelFileStopsBeforeTheDataAndARunAgainFinishes) {
  ASSERT_NO_FATAL_FAILURE(install());
  writeData();
  const std::filesystem::path file = at.tunnel / L"Tavrin.conf";
  std::optional<HeldFile> held(std::in_place, file);
  ASSERT_TRUE(held->holding());
  const State left{.root = true,
                   .tunnel = true,
                   .data = true,
                   .shortcut = true,
                   .uninstallKey = true,
                   .wireguard = true};
  failThenRepeat("remove " + narrow(file.wstring()) + ": " + winErrorText(ERROR_SHARING_VIOLATION),
                 left, "/uninstalltunnelservice Tavrin\n", [&] { held.reset(); });
}

TEST_F(Lifecycle, StepsWhoseResultIsIgnoredDoNotStopTheUninstall) {
  ASSERT_NO_FATAL_FAILURE(install());
  // WireGuard's program gone, a shortcut that cannot be removed, an
  // uninstall key that cannot be deleted because it has a sub-key.
  std::filesystem::remove(at.wireguard);
  HeldFile held(at.shortcut);
  ASSERT_TRUE(held.holding());
  HKEY sub = nullptr;
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (std::wstring(uninstallKey) + L"\\Sub").c_str(),
                              0, nullptr, 0, KEY_READ, nullptr, &sub, nullptr),
            ERROR_SUCCESS);
  ::RegCloseKey(sub);
  const Outcome o = setup({"-uninstall", "-purge", "-silent"});
  EXPECT_EQ(o.exitCode, 0u) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(observe(), (State{.shortcut = true, .uninstallKey = true}));
  EXPECT_EQ(scripts(), uninstallScripts());
}

// Started from a console whose current folder is the install directory,
// or a folder inside it: the program leaves that folder as it starts, so
// the uninstall goes as it does when started from anywhere else.
TEST_F(Lifecycle, UninstallStartedInsideTheInstallDirectoryLeavesOnlyTheRunningCopy) {
  for (const wchar_t* folder : {L"", L"LICENSES"}) {
    SCOPED_TRACE(narrow(folder));
    ASSERT_NO_FATAL_FAILURE(install());
    const std::filesystem::path copy = at.root / L"Tavrin-Setup.exe";
    Launch launch;
    launch.program = copy;
    launch.args = {"--uninstall", "--purge", "-silent"};
    launch.workDir = at.root / folder;
    const Outcome o = runProgram(launch);
    EXPECT_EQ(o.exitCode, 0u) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(observe(), (State{.root = true, .wireguard = true}));
    expectOnlyTheRunningCopySetAside(at.root, copy);
  }
}

// An install between an uninstall from the installed copy and the restart
// that would finish it: the restart must take away only the copy the
// uninstall ran as, never a file the install wrote (its own setup copy at
// the old name in particular).
TEST_F(Lifecycle, AnInstallBeforeTheRestartKeepsEveryFileItWrote) {
  ASSERT_NO_FATAL_FAILURE(install());
  Launch launch;
  launch.program = at.root / L"Tavrin-Setup.exe";
  launch.args = {"-uninstall", "-silent"};
  const Outcome removed = runProgram(launch);
  ASSERT_EQ(removed.exitCode, 0u) << removed.err;
  const Outcome installedAgain = setup({"-silent"});
  ASSERT_EQ(installedAgain.exitCode, 0u) << installedAgain.err;
  std::vector<std::filesystem::path> written;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(at.root))
    if (entry.is_regular_file() &&
        entry.path().filename().wstring().find(L".removed-") == std::wstring::npos)
      written.push_back(entry.path());
  ASSERT_NE(std::ranges::find(written, at.root / L"Tavrin-Setup.exe"), written.end());
  for (const std::filesystem::path& file : written)
    EXPECT_FALSE(scheduledForDeletion(file)) << narrow(file.wstring());
}

// A folder that another program keeps as its current folder cannot be
// deleted: everything else goes, the uninstall fails naming that folder,
// and once the program has left it a run again finishes.
TEST_F(Lifecycle, AFolderAnotherProgramWorksInFailsTheUninstallNamingItAndARunAgainFinishes) {
  ASSERT_NO_FATAL_FAILURE(install());
  writeData();
  const std::filesystem::path licenses = at.root / L"LICENSES";
  std::optional<HeldFile> worker(std::in_place, buildDir() / L"hold_file.exe", FILE_SHARE_READ,
                                 licenses);
  ASSERT_TRUE(worker->holding());
  failThenRepeat("remove " + narrow(licenses.wstring()) + ": " + winErrorText(ERROR_SHARING_VIOLATION),
                 State{.root = true, .wireguard = true}, "/uninstalltunnelservice Tavrin\n",
                 [&] {
                   // Everything the folder's own entries did not stop went.
                   EXPECT_EQ(entriesBelow(at.root), std::vector<std::wstring>{L"LICENSES\\"});
                   worker.reset();
                 });
}

}  // namespace
}  // namespace tavrin::test
