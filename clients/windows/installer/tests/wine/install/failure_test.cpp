// A failing step ends the install: the exact error on standard error, exit
// status 1, no later step run, and what the earlier steps did left as it is,
// but for the agent, which runs again wherever it can.
// Each case starts from an earlier installation whose agent runs for
// another owner, so that the services show which steps ran.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>

#include "base/paths.h"
#include "host/win/handles.h"
#include "host/services/services.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "installed.h"
#include "support/registry_link.h"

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

// The earlier installation, running for another owner, without the entry
// and with an older setup copy: only a run reaching steps 15 and 17 renews
// those.
void installEarlier(const Machine& machine) {
  ASSERT_EQ(machine.setup({"-silent", "-owner-sid", earlierOwner}).exitCode, 0u);
  ASSERT_TRUE(waitForServiceState(L"TavrinAgent", SERVICE_RUNNING));
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(std::string(
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin")).c_str());
  writeFile(wide(machine.root + "\\Tavrin-Setup.exe"), oldCopy);
}

// Runs the install for the new owner, which must end with `error` after the
// stand-ins received the first `calls` calls of a complete install.
void expectFailure(const Machine& machine, const std::string& error, std::size_t calls) {
  machine.tools.clearCalls();
  const Outcome outcome = machine.setup({"-silent", "-owner-sid", owner}, 1, error + "\n");
  EXPECT_EQ(outcome.exitCode, 1u);
  EXPECT_EQ(outcome.err, error + "\n");
  std::vector<Strings> expected = expectedCalls(machine, machine.root);
  expected.resize(calls);
  EXPECT_EQ(receivedCalls(machine), expected);
}

// A file of the tree that cannot be written, after the client and before
// frpc.exe and the WireGuard package in the tree's order; those three there
// from before.
UniqueFile folderAtAFileOfTheTree(const Machine& m) {
  fs::remove(wide(m.root + "\\frp-ca.pem"));
  fs::create_directory(wide(m.root + "\\frp-ca.pem"));
  for (const char* name : {"Tavrin.exe", "frpc.exe", "wireguard-amd64-1.1.1.msi"})
    writeFile(wide(m.root + "\\" + name), "old");
  return UniqueFile();
}

std::string folderAtAFileOfTheTreeError(const Machine& m) {
  return "open " + m.root + "\\frp-ca.pem: is a directory";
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
    {8, {}, folderAtAFileOfTheTree, folderAtAFileOfTheTreeError,
     // The package is written first, and checked while the rest is
     // written; it is not installed.
     6,
     [](const Machine& m) {
       // Then tree order: the client before the failure, frpc.exe not.
       EXPECT_TRUE(readFile(wide(m.root + "\\wireguard-amd64-1.1.1.msi")) ==
                   payloadFiles().at("wireguard-amd64-1.1.1.msi"));
       EXPECT_TRUE(readFile(wide(m.root + "\\Tavrin.exe")) == payloadFiles().at("Tavrin.exe"));
       EXPECT_EQ(readFile(wide(m.root + "\\frpc.exe")), "old");
     }},
    // The package itself cannot be written: its check never starts, and the
    // install does not wait for it.
    {8, {},
     [](const Machine& m) {
       fs::remove(wide(m.root + "\\wireguard-amd64-1.1.1.msi"));
       fs::create_directory(wide(m.root + "\\wireguard-amd64-1.1.1.msi"));
       return UniqueFile();
     },
     [](const Machine& m) { return "open " + m.root + "\\wireguard-amd64-1.1.1.msi: is a directory"; },
     5},
    // The package's check fails as well: the writing's step comes first.
    {8,
     {{.tool = "powershell.exe",
       .contains = "Get-AuthenticodeSignature",
       .writes = {{Stream::out, "NotSigned\r\n"}},
       .exitCode = 1}},
     folderAtAFileOfTheTree, folderAtAFileOfTheTreeError, 6},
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
    // The copy is written beside its target first; another program holds
    // a file of that name.
    {15, {},
     [](const Machine& m) {
       writeFile(wide(m.root + "\\Tavrin-Setup.exe.new"), "");
       return hold(m.root + "\\Tavrin-Setup.exe.new");
     },
     [](const Machine& m) { return sharingViolation("open", m.root + "\\Tavrin-Setup.exe.new"); },
     8},
    // A folder there is nothing a run leaves: it stays, and is named.
    {15, {},
     [](const Machine& m) {
       fs::create_directories(wide(m.root + "\\Tavrin-Setup.exe.new\\inside"));
       return UniqueFile();
     },
     [](const Machine& m) {
       return "open " + m.root + "\\Tavrin-Setup.exe.new: a folder, not a file";
     },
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
    ASSERT_NO_FATAL_FAILURE(installEarlier(machine));
    machine.tools.answer(c.rules);
    const UniqueFile held = c.prepare(machine);
    expectFailure(machine, c.error(machine), c.calls);

    const ServiceInfo agent = readService(L"TavrinAgent");
    const ServiceInfo frp = readService(L"TavrinFrp");
    const std::string agentExe = "\"" + machine.root + "\\TavrinAgent.exe\"";
    if (c.step == 18) {
      // Its start was what failed: not tried again.
      EXPECT_EQ(agent.state, static_cast<DWORD>(SERVICE_STOPPED));
    } else {
      // Untouched before the services' stop, started again after it;
      // re-registered for the new owner only once step 13 has run.
      EXPECT_TRUE(waitForServiceState(L"TavrinAgent", SERVICE_RUNNING));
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
    // The new copy, written while the tools ran, goes with a failure before
    // its step; only the case of step 15 planted a file of that name.
    if (c.step != 15) {
      EXPECT_FALSE(fs::exists(wide(machine.root + "\\Tavrin-Setup.exe.new")));
    }
    // The shortcut is made while the entry is written and the agent starts.
    EXPECT_EQ(readUninstallEntry().has_value(), c.step == 16 || c.step > 17);
    c.check(machine);
  }
}

// The steps that fail through the service manager, the registry or a file
// held for the whole wait. Each starts, as above, from an earlier
// installation whose services are registered for another owner. Wine cannot
// make step 2 fail: its service manager lets every process connect with
// every right.
struct ObstacleCase {
  int step;
  // Puts the obstacle in place; it lasts as long as what this returns.
  std::function<std::shared_ptr<void>(const Machine&)> obstruct;
  std::function<std::string(const Machine&)> error;
  std::size_t calls;
  // What the failed run left, seen while the obstacle is still there.
  std::function<void(const Machine&)> check;
};

// A handle to a product service, held as another program would hold it.
std::shared_ptr<void> holdService(const wchar_t* name, bool markForDeletion) {
  auto manager = std::make_shared<UniqueService>(
      ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  UniqueService service(::OpenServiceW(manager->get(), name, SERVICE_ALL_ACCESS));
  EXPECT_TRUE(service) << ::GetLastError();
  if (markForDeletion) {
    EXPECT_TRUE(::DeleteService(service.get())) << ::GetLastError();
  }
  return std::make_shared<std::pair<std::shared_ptr<UniqueService>, UniqueService>>(
      manager, std::move(service));
}

// The agent service replaced by one that accepts no control at all, until
// the obstacle goes: then it stops on its own.
std::shared_ptr<void> agentThatWillNotStop(const Machine& m) {
  UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  EXPECT_TRUE(deleteService(manager.get(), "TavrinAgent"));
  const fs::path program = m.bin / L"test_service.exe";
  fs::copy_file(buildDir() / L"test_service.exe", program);
  const std::wstring command = L"\"" + program.wstring() + L"\" -no-stop";
  UniqueService service;
  // The old one goes once the service manager has let go of it.
  for (int i = 0; i < 100 && !service; ++i) {
    service.reset(::CreateServiceW(manager.get(), L"TavrinAgent", L"TavrinAgent",
                                   SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                   SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, command.c_str(),
                                   nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service) ::Sleep(100);
  }
  EXPECT_TRUE(service) << ::GetLastError();
  EXPECT_TRUE(::StartServiceW(service.get(), 0, nullptr)) << ::GetLastError();
  EXPECT_TRUE(waitForServiceState(L"TavrinAgent", SERVICE_RUNNING));
  return std::shared_ptr<void>(nullptr, [release = m.bin / L"TavrinAgent.release"](void*) {
    writeFile(release, "");
    waitForServiceState(L"TavrinAgent", SERVICE_STOPPED);
  });
}

std::string agentCommand(const Machine& m, const std::string& sid) {
  return "\"" + m.root + "\\TavrinAgent.exe\" -owner-sid " + sid;
}

const ObstacleCase obstacles[] = {
    {3, agentThatWillNotStop,
     [](const Machine&) { return winErrorText(ERROR_INVALID_SERVICE_CONTROL); },
     1,
     [](const Machine& m) {
       EXPECT_EQ(serviceState(L"TavrinAgent"), static_cast<DWORD>(SERVICE_RUNNING));
       // The FRP service is not even asked to stop; it keeps its definition.
       EXPECT_EQ(readService(L"TavrinFrp").commandLine,
                 "\"" + m.root + "\\TavrinAgent.exe\" -frp-service");
     }},
    {4,
     [](const Machine& m) { return std::shared_ptr<void>(std::make_shared<UniqueFile>(hold(m.root + "\\Tavrin.exe"))); },
     [](const Machine& m) {
       return "请退出占用 Tavrin.exe 的进程后重试: " + sharingViolation("open", m.root + "\\Tavrin.exe");
     },
     1,
     [](const Machine& m) {
       // Started again once the wait gave up.
       EXPECT_TRUE(waitForServiceState(L"TavrinAgent", SERVICE_RUNNING));
       EXPECT_EQ(readService(L"TavrinAgent").commandLine, agentCommand(m, earlierOwner));
       EXPECT_EQ(readService(L"TavrinFrp").state, static_cast<DWORD>(SERVICE_STOPPED));
     }},
    {12,
     [](const Machine&) { return holdService(L"TavrinAgent", true); },
     [](const Machine&) { return winErrorText(ERROR_SERVICE_MARKED_FOR_DELETE); },
     8,
     [](const Machine& m) {
       // The FRP service is not reached: still there with its definition.
       EXPECT_EQ(readService(L"TavrinFrp").commandLine,
                 "\"" + m.root + "\\TavrinAgent.exe\" -frp-service");
     }},
    {13,
     [](const Machine&) { return holdService(L"TavrinAgent", false); },
     [](const Machine&) { return winErrorText(ERROR_SERVICE_MARKED_FOR_DELETE); },
     8,
     [](const Machine& m) {
       // Deleted (the agent only marked while this test holds it), and not
       // created for the new owner.
       EXPECT_EQ(readService(L"TavrinFrp").state, 0u);
       EXPECT_EQ(readService(L"TavrinAgent").commandLine, agentCommand(m, earlierOwner));
     }},
    {14,
     [](const Machine&) { return holdService(L"TavrinFrp", false); },
     [](const Machine&) { return winErrorText(ERROR_SERVICE_MARKED_FOR_DELETE); },
     8,
     [](const Machine& m) {
       // Between the services' deletion and their creation: left stopped.
       const ServiceInfo agent = readService(L"TavrinAgent");
       EXPECT_EQ(agent.commandLine, agentCommand(m, owner));
       EXPECT_EQ(agent.state, static_cast<DWORD>(SERVICE_STOPPED));
     }},
    {17,
     [](const Machine&) {
       // A link where the uninstall key belongs, to a key without a parent.
       return std::shared_ptr<void>(std::make_shared<RegistryLink>(
           HKEY_LOCAL_MACHINE,
           L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin",
           L"\\Registry\\Machine\\Software\\TavrinNowhere\\Tavrin"));
     },
     [](const Machine&) { return winErrorText(ERROR_FILE_NOT_FOUND); },
     9,
     [](const Machine& m) {
       EXPECT_TRUE(readFile(wide(m.root + "\\Tavrin-Setup.exe")) == readFile(setupExe()));
       // Registered anew, and started again as registered.
       EXPECT_TRUE(waitForServiceState(L"TavrinAgent", SERVICE_RUNNING));
       EXPECT_EQ(readService(L"TavrinAgent").commandLine, agentCommand(m, owner));
     }},
};

TEST(InstallFailure, ObstaclesOfTheSystemEndTheInstallWithTheirError) {
  for (const ObstacleCase& c : obstacles) {
    SCOPED_TRACE("step " + std::to_string(c.step));
    Machine machine;
    ASSERT_NO_FATAL_FAILURE(installEarlier(machine));
    {
      const std::shared_ptr<void> obstacle = c.obstruct(machine);
      expectFailure(machine, c.error(machine), c.calls);
      if (c.step < 15) {
        EXPECT_TRUE(readFile(wide(machine.root + "\\Tavrin-Setup.exe")) == oldCopy)
            << "the setup copy was written";
      }
      EXPECT_FALSE(readUninstallEntry().has_value());
      c.check(machine);
    }
  }
}

}  // namespace
}  // namespace tavrin::test
