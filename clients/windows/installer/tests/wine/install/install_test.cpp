// The complete install, run as the built program under Wine with the sample
// payload: the real Service Control Manager, registry, files and msiexec; the
// test tool in place of PowerShell and icacls.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <cstdint>
#include <cstdio>

#include "base/paths.h"
#include "host/win/wide.h"
#include "installed.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

const std::string owner = "S-1-5-21-1111111111-2222222222-3333333333-1001";
const std::string laterOwner = "S-1-5-21-1111111111-2222222222-3333333333-1002";

// What the stand-ins saw, for the message of a failed run.
std::string journal(const Machine& machine) {
  std::string text = "stand-in calls:";
  for (const FakeCall& call : machine.tools.calls()) {
    text += "\n  " + call.commandLine;
  }
  return text;
}

// Every stand-in call (icacls, msiexec, PowerShell) that started with a
// privilege enabled that passes over access rules: a child's token copies
// the enabled state of the setup program's.
Strings privilegedCalls(const Machine& machine) {
  Strings calls;
  for (const FakeCall& call : machine.tools.calls()) {
    for (const std::string& privilege : call.enabledPrivileges)
      calls.push_back(call.tool() + ": " + privilege);
  }
  return calls;
}

void expectTreeInstalled(const std::string& root) {
  const std::map<std::string, std::string> files = payloadFiles();
  ASSERT_FALSE(files.empty());
  ASSERT_TRUE(files.contains("wireguard-amd64-1.1.1.msi"));
  for (const auto& [relative, bytes] : files) {
    const fs::path target = wide(joinPath({root, relative}));
    ASSERT_TRUE(fs::is_regular_file(target)) << relative;
    EXPECT_TRUE(readFile(target) == bytes) << relative << " differs";
  }
  EXPECT_TRUE(readFile(wide(root + "\\Tavrin-Setup.exe")) == readFile(setupExe()));
}

void expectServices(const std::string& root, const std::string& sid) {
  const ServiceInfo agent = readService(L"TavrinAgent");
  EXPECT_EQ(agent.commandLine, "\"" + root + "\\TavrinAgent.exe\" -owner-sid " + sid);
  EXPECT_EQ(agent.displayName, "Tavrin 设备与加密组网服务");
  EXPECT_EQ(agent.description, "Tavrin device identity and WireGuard lifecycle");
  EXPECT_EQ(agent.startType, static_cast<DWORD>(SERVICE_AUTO_START));
  EXPECT_EQ(agent.account, "LocalSystem");
  EXPECT_EQ(agent.type, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(agent.errorControl, static_cast<DWORD>(SERVICE_ERROR_IGNORE));

  const ServiceInfo frp = readService(L"TavrinFrp");
  EXPECT_EQ(frp.commandLine, "\"" + root + "\\TavrinAgent.exe\" -frp-service");
  EXPECT_EQ(frp.displayName, "Tavrin HTTP 穿透服务");
  EXPECT_EQ(frp.description, "Low-privilege FRP client");
  EXPECT_EQ(frp.startType, static_cast<DWORD>(SERVICE_DEMAND_START));
  EXPECT_EQ(frp.account, "NT AUTHORITY\\LocalService");
  EXPECT_EQ(frp.type, static_cast<DWORD>(SERVICE_WIN32_OWN_PROCESS));
  EXPECT_EQ(frp.errorControl, static_cast<DWORD>(SERVICE_ERROR_IGNORE));
  EXPECT_EQ(frp.state, static_cast<DWORD>(SERVICE_STOPPED));

  ASSERT_TRUE(waitForServiceState(L"TavrinAgent", SERVICE_RUNNING));
  EXPECT_EQ(agentStart(root), (Strings{root + "\\TavrinAgent.exe", "-owner-sid", sid}));
}

// The local date in the form "yyyymmdd", `minutesAgo` before now.
std::string localDate(int minutesAgo = 0) {
  FILETIME now{}, local{};
  ::GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t{{now.dwLowDateTime, now.dwHighDateTime}};
  t.QuadPart -= static_cast<ULONGLONG>(minutesAgo) * 60 * 10'000'000;
  now = {t.LowPart, t.HighPart};
  SYSTEMTIME date{};
  ::FileTimeToLocalFileTime(&now, &local);
  ::FileTimeToSystemTime(&local, &date);
  char text[16];
  std::snprintf(text, sizeof text, "%04u%02u%02u", date.wYear, date.wMonth, date.wDay);
  return text;
}

// What install wrote, in kilobytes rounded up: the tree and the setup copy.
std::string installedKilobytes(const std::string& root) {
  std::uint64_t bytes = fs::file_size(wide(root + "\\Tavrin-Setup.exe"));
  for (const auto& [relative, content] : payloadFiles()) bytes += content.size();
  return std::to_string((bytes + 1023) / 1024);
}

// The six values that name the product, byte for byte, and those that
// Settings and fleet tools read. `installDate` is the day of the first
// install; empty for one made in this test, today.
void expectUninstallEntry(const std::string& root, const std::string& installDate = "") {
  const auto values = readUninstallEntry();
  ASSERT_TRUE(values);
  ASSERT_TRUE(values->contains("InstallDate"));
  const auto& [dateType, date] = values->at("InstallDate");
  EXPECT_EQ(dateType, DWORD{REG_SZ});
  if (installDate.empty()) {
    // Today's, or yesterday's for a run that began before midnight.
    EXPECT_TRUE(date == localDate() || date == localDate(30)) << date;
  } else {
    EXPECT_EQ(date, installDate);
  }
  const std::pair<std::string, std::pair<DWORD, std::string>> conventions[] = {
      {"QuietUninstallString",
       {REG_SZ, "\"" + root + "\\Tavrin-Setup.exe\" --uninstall --purge --silent"}},
      {"EstimatedSize", {REG_DWORD, installedKilobytes(root)}},
      {"NoModify", {REG_DWORD, "1"}},
      {"NoRepair", {REG_DWORD, "1"}},
      {"VersionMajor", {REG_DWORD, "0"}},
      {"VersionMinor", {REG_DWORD, "3"}},
  };
  for (const auto& [name, typed] : conventions) {
    ASSERT_TRUE(values->contains(name)) << name;
    EXPECT_EQ(values->at(name), typed) << name;
  }
  const std::pair<std::string, std::string> expected[] = {
      {"DisplayName", "Tavrin"},
      {"DisplayVersion", "0.3.18"},
      {"Publisher", "Tavrin"},
      {"InstallLocation", root},
      {"DisplayIcon", root + "\\Tavrin.exe,0"},
      {"UninstallString", "\"" + root + "\\Tavrin-Setup.exe\" --uninstall --purge"},
  };
  for (const auto& [name, text] : expected) {
    ASSERT_TRUE(values->contains(name)) << name;
    EXPECT_EQ(values->at(name), std::make_pair(DWORD{REG_SZ}, text)) << name;
  }
}

TEST(Install, FirstInstallOnACleanMachine) {
  Machine machine({.realMsiexec = true});
  // msiexec installs into the folder the system names, not ProgramFiles.
  const fs::path wireguard = L"C:\\Program Files\\WireGuard\\wireguard.exe";
  ASSERT_FALSE(fs::exists(wireguard));

  const Outcome outcome = machine.setup({"-silent", "-owner-sid", owner});
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(outcome.exitCode, 0u) << journal(machine);

  expectTreeInstalled(machine.root);
  EXPECT_TRUE(fs::is_directory(wide(machine.data)));
  EXPECT_TRUE(fs::is_directory(wide(machine.tunnel)));
  EXPECT_TRUE(fs::exists(wireguard));
  expectServices(machine.root, owner);
  expectUninstallEntry(machine.root);
  // The data directories are made with their final rules; the icacls runs
  // are the four that keep them.
  EXPECT_EQ(receivedCalls(machine), expectedCalls(machine, machine.root));
  EXPECT_EQ(strayCalls(machine), Strings{});
}

TEST(Install, UpdateKeepsTheDataAndReplacesTheRest) {
  Machine machine;
  ASSERT_EQ(machine.setup({"-silent", "-owner-sid", owner}).exitCode, 0u);
  ASSERT_TRUE(waitForServiceState(L"TavrinAgent", SERVICE_RUNNING));
  const DWORD earlierAgent = readService(L"TavrinAgent").processId;

  const std::map<fs::path, std::string> kept = {
      {wide(machine.data + "\\identity.key"), std::string("\x01\x02secret\r\n\0end", 15)},
      {wide(machine.data + "\\login\\session.json"), "{\"token\":\"t\"}"},
      {wide(machine.tunnel + "\\wg-tavrin.conf"), "[Interface]\nPrivateKey = x\n"},
      {wide(machine.tunnel + "\\peers\\a\\peer.conf"), "[Peer]\n"},
      {wide(machine.root + "\\notes.txt"), "not ours"},
  };
  for (const auto& [path, bytes] : kept) writeFile(path, bytes);
  const fs::path webView2 = wide(machine.root + "\\MicrosoftEdgeWebview2Setup.exe");
  writeFile(webView2, "MZ old");
  fs::permissions(webView2, fs::perms::owner_write, fs::perm_options::remove);
  ASSERT_TRUE(::GetFileAttributesW(webView2.c_str()) & FILE_ATTRIBUTE_READONLY);
  writeFile(wide(machine.root + "\\Tavrin.exe"), "an older client");
  // A value of someone else's stays; the day of the first install, here
  // long ago, too.
  const wchar_t uninstallKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin";
  ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, uninstallKey, L"Comments", REG_SZ, L"1", 4),
            ERROR_SUCCESS);
  ASSERT_EQ(::RegSetKeyValueW(HKEY_LOCAL_MACHINE, uninstallKey, L"InstallDate", REG_SZ,
                              L"20240229", 18),
            ERROR_SUCCESS);
  fs::remove(wide(machine.root + "\\TavrinAgent-TavrinAgent.started"));
  machine.tools.clearCalls();

  const Outcome outcome = machine.setup({"-silent", "-owner-sid", laterOwner});
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(outcome.exitCode, 0u) << journal(machine);

  for (const auto& [path, bytes] : kept) EXPECT_EQ(readFile(path), bytes) << path;
  EXPECT_FALSE(fs::exists(webView2));
  expectTreeInstalled(machine.root);
  expectServices(machine.root, laterOwner);
  EXPECT_NE(readService(L"TavrinAgent").processId, earlierAgent);
  expectUninstallEntry(machine.root, "20240229");
  EXPECT_EQ(readUninstallEntry()->at("Comments"), std::make_pair(DWORD{REG_SZ}, std::string("1")));
  EXPECT_EQ(receivedCalls(machine), expectedCalls(machine, machine.root));
  EXPECT_EQ(strayCalls(machine), Strings{});
  EXPECT_EQ(privilegedCalls(machine), Strings{});
}

// Data and tunnel directories with files and folders in them, made before
// the first install by the installing account: used, with what is in them.
// (Wine reads every owner as the prefix's user, the installing one; a
// directory someone else made is moved aside instead, which
// SecureDirectory.SomeoneElsesDirectoryIsMovedAsideAndANewOneMade shows.)
TEST(Install, DataDirectoriesMadeBeforehandKeepTheirContents) {
  Machine machine;
  const std::map<fs::path, std::string> planted = {
      {wide(machine.data + "\\identity.key"), "planted"},
      {wide(machine.data + "\\login\\session.json"), "{}"},
      {wide(machine.data + "\\a\\b\\c\\deep.bin"), std::string("\0\xff", 2)},
      {wide(machine.tunnel + "\\wg-tavrin.conf"), "[Interface]\n"},
  };
  for (const auto& [path, bytes] : planted) writeFile(path, bytes);
  fs::create_directories(wide(machine.data + "\\empty"));

  const Outcome outcome = machine.setup({"-silent", "-owner-sid", owner});
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(outcome.exitCode, 0u) << journal(machine);

  for (const auto& [path, bytes] : planted) EXPECT_EQ(readFile(path), bytes) << path;
  EXPECT_TRUE(fs::is_directory(wide(machine.data + "\\empty")));
  expectTreeInstalled(machine.root);
  expectServices(machine.root, owner);
  EXPECT_EQ(receivedCalls(machine), expectedCalls(machine, machine.root));
  EXPECT_EQ(strayCalls(machine), Strings{});
  EXPECT_EQ(privilegedCalls(machine), Strings{});
}

// The copy in the install directory, run again (from the list of installed
// programs, or by hand) to repair: it cannot write over its own running
// file, and need not. Whether it is that file shows in the file's identity,
// whatever the spelling of the path it was started by.
TEST(Install, TheInstalledCopyRepairsItsOwnInstallation) {
  Machine machine;
  ASSERT_EQ(machine.setup({"-silent", "-owner-sid", owner}).exitCode, 0u);
  ASSERT_TRUE(waitForServiceState(L"TavrinAgent", SERVICE_RUNNING));
  const std::string copy = machine.root + "\\Tavrin-Setup.exe";
  // The same file through Wine's drive for the Unix root.
  std::string prefix = getEnv("WINEPREFIX");
  std::replace(prefix.begin(), prefix.end(), '/', '\\');
  const std::string alias = "Z:" + prefix + "\\drive_c" + copy.substr(2);
  ASSERT_EQ(copy.substr(0, 2), "C:");

  for (const std::string& program : {copy, alias}) {
    SCOPED_TRACE(program);
    writeFile(wide(machine.root + "\\Tavrin.exe"), "damaged");
    fs::remove(wide(machine.root + "\\TavrinAgent-TavrinAgent.started"));
    machine.tools.clearCalls();

    const Outcome outcome = machine.setupFrom(wide(program), {"-silent", "-owner-sid", laterOwner});
    EXPECT_EQ(outcome.err, "");
    ASSERT_EQ(outcome.exitCode, 0u) << journal(machine);

    expectTreeInstalled(machine.root);
    expectServices(machine.root, laterOwner);
    expectUninstallEntry(machine.root);
    EXPECT_EQ(receivedCalls(machine), expectedCalls(machine, machine.root));
  }
}

// Every script gets the install directory with each quote character doubled
// (the runner hands the tools their arguments whole, so icacls and msiexec
// get the path as it is).
TEST(Install, QuotesInTheInstallDirectoryPath) {
  const std::pair<std::wstring, std::string> cases[] = {
      {L"O'Brien Apps", "O''Brien Apps"},
      {L"Tavrin\u2019s \u2018Apps\u2019", "Tavrin\u2019\u2019s \u2018\u2018Apps\u2019\u2019"},
  };
  for (const auto& [folder, inScript] : cases) {
    Machine machine({.programFiles = folder});
    const std::string quotedRoot = utf8(machine.programFiles.parent_path()) + "\\" + inScript +
                                   "\\Tavrin";
    const Outcome outcome = machine.setup({"-silent", "-owner-sid", owner});
    EXPECT_EQ(outcome.err, "");
    ASSERT_EQ(outcome.exitCode, 0u) << machine.root;
    EXPECT_EQ(receivedCalls(machine), expectedCalls(machine, quotedRoot));
    expectTreeInstalled(machine.root);
    expectServices(machine.root, owner);
    expectUninstallEntry(machine.root);
  }
}

// While icacls sets the rules, nobody can rename or delete the directory it
// works on (and put a link in its place): the stand-in tries, every time.
TEST(Install, HoldsItsDirectoriesWhileTheirRulesAreSet) {
  Machine machine;
  machine.tools.answer({{.tool = "icacls.exe", .probeDelete = true}});
  const Outcome outcome = machine.setup({"-silent", "-owner-sid", owner});
  ASSERT_EQ(outcome.exitCode, 0u) << outcome.err;
  std::size_t probed = 0;
  for (const FakeCall& call : machine.tools.calls()) {
    if (call.tool() != "icacls.exe") continue;
    ++probed;
    ASSERT_GE(call.argv.size(), 2u);
    EXPECT_EQ(call.deleteProbe, std::optional<std::uint32_t>(ERROR_SHARING_VIOLATION))
        << call.argv[1];
  }
  EXPECT_GT(probed, 0u);
}

// ProgramFiles and ProgramData given relative to the folder the program is
// started in: both are made absolute against that folder once, so the
// files go there and every tool (each started in the system directory) is
// given the same absolute paths.
TEST(Install, RelativeFoldersAreMadeAbsoluteAgainstTheStartingFolder) {
  Machine machine;
  Launch launch;
  launch.program = setupExe();
  launch.args = {"-silent", "-owner-sid", owner};
  launch.workDir = machine.programFiles.parent_path();
  const std::string programFiles = utf8(machine.programFiles.filename());
  const std::string programData = utf8(machine.programData.filename());
  launch.env = {"ProgramFiles=" + programFiles, "ProgramW6432=" + programFiles,
                "ProgramData=" + programData};
  const Outcome outcome = runProgram(launch);
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(outcome.exitCode, 0u) << journal(machine);
  EXPECT_EQ(receivedCalls(machine), expectedCalls(machine, machine.root));
  EXPECT_EQ(strayCalls(machine), Strings{});
  expectTreeInstalled(machine.root);
  EXPECT_TRUE(fs::is_directory(wide(machine.data)));
  expectServices(machine.root, owner);
  expectUninstallEntry(machine.root);
}

// A running program can be renamed, and another file put at its name, by
// anyone who may write the folder it was started from. The program holds
// its own file from the start: the stand-in for msiexec, which runs before
// the setup copy is written, cannot swap it, and the installed copy is the
// program that ran.
TEST(Install, TheRunningSetupProgramCannotBeSwappedBeforeItIsCopied) {
  Machine machine;
  TempDir downloads;
  const fs::path program = downloads.path() / L"Tavrin-Setup.exe";
  fs::copy_file(setupExe(), program);
  machine.tools.answer({{.tool = "msiexec.exe", .swapAside = utf8(program)}});
  const Outcome outcome = machine.setupFrom(program, {"-silent", "-owner-sid", owner});
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(outcome.exitCode, 0u) << journal(machine);
  std::optional<std::uint32_t> swapped;
  for (const FakeCall& call : machine.tools.calls()) {
    if (call.swapAside) swapped = call.swapAside;
  }
  EXPECT_EQ(swapped, std::optional<std::uint32_t>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(readFile(wide(machine.root + "\\Tavrin-Setup.exe")) == readFile(setupExe()));
  EXPECT_FALSE(fs::exists(wide(machine.root + "\\Tavrin-Setup.exe.new")));
}

// What a hard link at the setup copy's temporary name reaches is left
// alone: the name goes as itself, and the copy is a new file of its own.
TEST(Install, AHardLinkAtTheSetupCopysTemporaryNameLeavesItsOtherFileAlone) {
  Machine machine;
  TempDir outside;
  const fs::path victim = outside.path() / L"victim.txt";
  writeFile(victim, "VICTIM ORIGINAL\n");
  fs::create_directories(wide(machine.root));
  ASSERT_TRUE(::CreateHardLinkW(wide(machine.root + "\\Tavrin-Setup.exe.new").c_str(),
                                victim.c_str(), nullptr));
  const Outcome outcome = machine.setup({"-silent", "-owner-sid", owner});
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(outcome.exitCode, 0u) << journal(machine);
  EXPECT_TRUE(readFile(victim) == "VICTIM ORIGINAL\n");
  EXPECT_EQ(fs::hard_link_count(victim), 1u);
  const fs::path copy = wide(machine.root + "\\Tavrin-Setup.exe");
  EXPECT_EQ(fs::hard_link_count(copy), 1u);
  EXPECT_TRUE(readFile(copy) == readFile(setupExe()));
  EXPECT_FALSE(fs::exists(wide(machine.root + "\\Tavrin-Setup.exe.new")));
}

// A power cut while an install holds the data directories leaves their
// occupants behind, and an uninstall without purge keeps the data
// directory: neither stops the next install.
TEST(Install, OccupantsLeftBehindStopNoLaterInstall) {
  Machine machine;
  ASSERT_EQ(machine.setup({"-silent", "-owner-sid", owner}).exitCode, 0u);
  for (const std::string& dir : {machine.data, machine.tunnel})
    writeFile(wide(dir + "\\Tavrin-Setup.inuse"), "");
  Outcome outcome = machine.setup({"-silent", "-owner-sid", owner});
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(outcome.exitCode, 0u) << journal(machine);

  writeFile(wide(machine.data + "\\Tavrin-Setup.inuse"), "");
  outcome = machine.setup({"--uninstall", "-silent"});
  ASSERT_EQ(outcome.exitCode, 0u) << outcome.err << journal(machine);
  ASSERT_TRUE(fs::exists(wide(machine.data + "\\Tavrin-Setup.inuse")));
  outcome = machine.setup({"-silent", "-owner-sid", owner});
  EXPECT_EQ(outcome.err, "");
  ASSERT_EQ(outcome.exitCode, 0u) << journal(machine);
  EXPECT_FALSE(fs::exists(wide(machine.data + "\\Tavrin-Setup.inuse")));
  expectServices(machine.root, owner);
}

}  // namespace
}  // namespace tavrin::test
