// A failing step ends the install: the exact error on standard error, exit
// status 1, no later step run, and what the earlier steps did left as it is.
// Each case starts from an earlier installation whose agent runs for
// another owner, so that the services show which steps ran.
#include <gtest/gtest.h>

#include <functional>

#include "base/paths.h"
#include "host/handles.h"
#include "host/wide.h"
#include "host/win_error.h"
#include "installed.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

const std::string earlierOwner = "S-1-5-21-1111111111-2222222222-3333333333-1001";
const std::string owner = "S-1-5-21-1111111111-2222222222-3333333333-1002";
constexpr std::string_view oldCopy = "an older Tavrin-Setup.exe";

struct FailureCase {
  int step;
  std::vector<FakeRule> rules;
  // Makes the step fail; what it returns is held while the setup runs.
  std::function<UniqueFile(const Machine&)> prepare;
  std::function<std::string(const Machine&)> error;
  // How many calls the stand-ins receive before the install ends.
  std::size_t calls;
  // What else the failed run must have left.
  std::function<void(const Machine&)> check = [](const Machine&) {};
};

UniqueFile none(const Machine&) { return UniqueFile(); }

// Opened by this process as another program would hold it: reading shared,
// neither writing nor deleting.
UniqueFile hold(const std::string& path) {
  return UniqueFile(::CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
}

std::string sharingViolation(std::string_view op, const std::string& path) {
  return std::string(op) + " " + path + ": " + winErrorText(ERROR_SHARING_VIOLATION);
}

const FailureCase cases[] = {
    {1,
     {{.tool = "powershell.exe", .contains = "Get-Process", .exitCode = 1}},
     none,
     [](const Machine&) { return std::string("请先退出 Tavrin 界面，再安装或卸载。后台连接暂时保持"); },
     1},
    {5, {},
     [](const Machine& m) {
       const std::string path = m.root + "\\MicrosoftEdgeWebview2Setup.exe";
       writeFile(wide(path), "MZ");
       return hold(path);
     },
     [](const Machine& m) {
       return sharingViolation("remove", m.root + "\\MicrosoftEdgeWebview2Setup.exe");
     },
     1},
    {6, {},
     [](const Machine& m) {
       fs::remove_all(wide(m.tunnel));
       writeFile(wide(m.tunnel), "a file where the tunnel directory belongs");
       return UniqueFile();
     },
     [](const Machine& m) { return "mkdir " + m.tunnel + ": not a directory"; },
     1},
    {7,
     {{.tool = "icacls.exe",
       .contains = "*S-1-5-19:(OI)(CI)M",
       .writes = {{Stream::out, "Access is denied.\r\n"}},
       .exitCode = 5}},
     none,
     [](const Machine&) { return std::string("icacls.exe failed: exit status 5 Access is denied.\r\n"); },
     4},
    {8, {},
     [](const Machine& m) {
       fs::remove(wide(m.root + "\\frp-ca.pem"));
       fs::create_directory(wide(m.root + "\\frp-ca.pem"));
       writeFile(wide(m.root + "\\Tavrin.exe"), "old");
       writeFile(wide(m.root + "\\frpc.exe"), "old");
       return UniqueFile();
     },
     [](const Machine& m) { return "open " + m.root + "\\frp-ca.pem: is a directory"; },
     5,
     [](const Machine& m) {
       // Written in tree order: the client before the failure, frpc.exe not.
       EXPECT_TRUE(readFile(wide(m.root + "\\Tavrin.exe")) == payloadFiles().at("Tavrin.exe"));
       EXPECT_EQ(readFile(wide(m.root + "\\frpc.exe")), "old");
     }},
    {9,
     {{.tool = "powershell.exe",
       .contains = "Get-AuthenticodeSignature",
       .writes = {{Stream::out, "NotSigned\r\n"}},
       .exitCode = 1}},
     none,
     [](const Machine&) { return std::string("WireGuard MSI signature verification failed"); },
     6},
    {10,
     {{.tool = "msiexec.exe",
       .writes = {{Stream::err, "Fatal error during installation.\r\n"}},
       .exitCode = 1603}},
     none,
     [](const Machine&) {
       return std::string("msiexec.exe failed: exit status 1603 Fatal error during installation.\r\n");
     },
     7},
    {11,
     {{.tool = "powershell.exe",
       .contains = "New-NetFirewallRule",
       .writes = {{Stream::err, "New-NetFirewallRule : Access denied\r\n"}},
       .exitCode = 1}},
     none,
     [](const Machine&) { return std::string("Tavrin P2P UDP firewall rule could not be installed"); },
     8},
    {15, {},
     [](const Machine& m) { return hold(m.root + "\\Tavrin-Setup.exe"); },
     [](const Machine& m) { return sharingViolation("open", m.root + "\\Tavrin-Setup.exe"); },
     8},
    {16,
     {{.tool = "powershell.exe",
       .contains = "CreateShortcut",
       .writes = {{Stream::out, "partial "}, {Stream::err, "COM object not found\r\n"}},
       .exitCode = 1}},
     none,
     [](const Machine&) {
       return std::string("powershell.exe failed: exit status 1 partial COM object not found\r\n");
     },
     9},
    {18, {},
     [](const Machine& m) {
       // The sample agent quits before it reaches the service manager when
       // it finds this file beside itself.
       writeFile(wide(m.root + "\\TavrinAgent.fail"), "");
       return UniqueFile();
     },
     [](const Machine&) { return winErrorText(ERROR_SERVICE_REQUEST_TIMEOUT); },
     9},
};

TEST(InstallFailure, EachStepEndsTheInstallWithItsError) {
  for (const FailureCase& c : cases) {
    SCOPED_TRACE("step " + std::to_string(c.step));
    Machine machine;
    ASSERT_EQ(machine.setup({"-silent", "-owner-sid", earlierOwner}).exitCode, 0u);
    ASSERT_TRUE(eventuallyRunning(L"TavrinAgent"));
    // Entry and setup copy that only a run reaching steps 15 and 17 renews.
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(std::string(
        "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin")).c_str());
    writeFile(wide(machine.root + "\\Tavrin-Setup.exe"), oldCopy);
    machine.tools.answer(c.rules);
    const UniqueFile held = c.prepare(machine);
    machine.tools.clearCalls();

    const Outcome outcome = machine.setup({"-silent", "-owner-sid", owner});
    EXPECT_EQ(outcome.exitCode, 1u);
    EXPECT_EQ(outcome.err, c.error(machine) + "\n");

    std::vector<Strings> calls = expectedCalls(machine, machine.root);
    calls.resize(c.calls);
    EXPECT_EQ(receivedCalls(machine), calls);

    const ServiceInfo agent = readService(L"TavrinAgent");
    const ServiceInfo frp = readService(L"TavrinFrp");
    const std::string agentExe = "\"" + machine.root + "\\TavrinAgent.exe\"";
    if (c.step == 1) {
      // Nothing changed: the earlier agent still runs.
      EXPECT_EQ(agent.state, static_cast<DWORD>(SERVICE_RUNNING));
    } else {
      // Stopped; re-registered for the new owner only once step 13 has run.
      EXPECT_EQ(agent.state, static_cast<DWORD>(SERVICE_STOPPED));
    }
    EXPECT_EQ(agent.commandLine, agentExe + " -owner-sid " + (c.step > 13 ? owner : earlierOwner));
    EXPECT_EQ(frp.commandLine, agentExe + " -frp-service");
    EXPECT_EQ(frp.state, static_cast<DWORD>(SERVICE_STOPPED));
    const std::string copy = readFile(wide(machine.root + "\\Tavrin-Setup.exe"));
    if (c.step > 15) {
      EXPECT_TRUE(copy == readFile(setupExe()));
    } else {
      EXPECT_EQ(copy, oldCopy);
    }
    EXPECT_EQ(readUninstallEntry().has_value(), c.step > 17);
    c.check(machine);
  }
}

}  // namespace
}  // namespace tavrin::test
