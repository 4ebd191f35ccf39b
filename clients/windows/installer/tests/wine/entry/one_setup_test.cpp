// One setup at a time: a setup started while another runs (install or
// uninstall) ends at once with MSI's busy status and runs nothing. The
// first setup is held in its first step (the running-client check) by the
// stand-in PowerShell, so the journal of the stand-ins shows every tool that
// either setup started.
#include <gtest/gtest.h>

#include <windows.h>
// after windows.h
#include <sddl.h>

#include <chrono>
#include <thread>

#include "expected.h"
#include "host/processes/setup_lock.h"
#include "sandbox.h"
#include "support/child.h"

namespace tavrin::test {
namespace {

using OneSetup = OnAMachine;
using namespace std::chrono_literals;

const FakeRule heldCheck{.tool = "powershell.exe", .contains = "Get-Process", .sleepMs = 4000};

// Waits until the stand-ins have received `n` calls.
bool waitForCalls(const Machine& machine, std::size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (machine.tools.calls().size() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

TEST_F(OneSetup, OfTwoStartedTogetherOneRunsAndTheOtherEndsAtOnce) {
  for (const std::vector<std::string>& other :
       {std::vector<std::string>{"-silent"}, {"-uninstall", "-silent"}}) {
    SCOPED_TRACE(testing::PrintToString(other));
    machine.tools.clearCalls();
    machine.tools.answer({heldCheck});
    Child first(setupExe(), setupCommandLine({"-silent"}));
    Child second(setupExe(), setupCommandLine(other));
    // Whichever took the lock is held for four seconds in its first step;
    // the other must end well before that.
    std::optional<Outcome> busy, done;
    Child* running = nullptr;
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (!busy && std::chrono::steady_clock::now() < deadline) {
      if ((busy = first.wait(0ms))) running = &second;
      else if ((busy = second.wait(0ms))) running = &first;
      else std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(busy) << "neither setup ended at once";
    EXPECT_EQ(busy->exitCode, anotherSetupStatus);
    EXPECT_EQ(busy->err, anotherSetupLine);
    // Only the held check of the running setup: the other started nothing.
    EXPECT_LE(machine.tools.calls().size(), 1u);
    done = running->wait(patience * 4);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->exitCode, 0u) << done->err;
  }
}

TEST_F(OneSetup, WithoutSilentTheSecondSaysSoInAMessageBox) {
  machine.tools.answer({heldCheck});
  Child first(setupExe(), setupCommandLine({"-silent"}));
  ASSERT_TRUE(waitForCalls(machine, 1));
  Child second(setupExe(), setupCommandLine({"-uninstall"}));
  const HWND box = findWindow(second.id(), {std::string(boxCaption)}, patience);
  ASSERT_NE(box, nullptr) << describe(second) << describe(machine.tools.startsSince(0));
  std::vector<std::string> texts;
  HWND button = nullptr;
  for (const Control& c : controlsOf(box)) {
    if (c.className == L"Button") button = c.window;
    else if (c.visible && !c.text.empty()) texts.push_back(c.text);
  }
  EXPECT_EQ(texts, std::vector<std::string>{std::string(anotherSetupBox)});
  EXPECT_TRUE(showsIcon(box)) << "the warning sign";
  EXPECT_EQ(findWindow(second.id(), {std::string(progressTitle)}, 0ms), nullptr);
  ASSERT_NE(button, nullptr);
  press(button);
  const std::optional<Outcome> outcome = second.wait(patience);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exitCode, anotherSetupStatus);
  EXPECT_EQ(outcome->err, anotherSetupLine);
  EXPECT_EQ(machine.tools.calls().size(), 1u);
  const std::optional<Outcome> firstOutcome = first.wait(patience * 4);
  ASSERT_TRUE(firstOutcome);
  EXPECT_EQ(firstOutcome->exitCode, 0u);
}

TEST_F(OneSetup, TheLockEndsWithTheSetupThatHeldIt) {
  machine.tools.answer({heldCheck});
  {
    Child killed(setupExe(), setupCommandLine({"-silent"}));
    ASSERT_TRUE(waitForCalls(machine, 1));
  }  // ended here, in its first step; its held stand-in still runs
  machine.tools.answer({});
  EXPECT_EQ(machine.setup({"-silent"}).exitCode, 0u);
}

// Where the system has no private namespaces (Wine), the lock is a mutex
// under a Global\ name, which any service account could create first. A
// mutex of that name counts as another setup's only when Administrators or
// LocalSystem own it: one that LocalService made must not block the install.
TEST_F(OneSetup, AGlobalNameTakenBySomeoneElseDoesNotBlock) {
  if (const HANDLE boundary = ::CreateBoundaryDescriptorW(L"probe", 0)) {
    ::DeleteBoundaryDescriptor(boundary);
    GTEST_SKIP() << "this system has private namespaces: the Global\\ name is not used";
  }
  struct Case {
    const wchar_t* sddl;
    unsigned long status;
  };
  const Case cases[] = {
      {L"O:LSD:(A;;GA;;;WD)", 0},                                 // LocalService's, open to all
      {L"O:BUD:(A;;GA;;;WD)", 0},                                 // the Users group's
      {L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)", anotherSetupStatus},  // a setup's
      {L"O:SYD:P(A;;GA;;;SY)(A;;GA;;;BA)", anotherSetupStatus},  // a setup's run as LocalSystem
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.sddl));
    PSECURITY_DESCRIPTOR sd = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(c.sddl, SDDL_REVISION_1,
                                                                      &sd, nullptr));
    const UniqueLocal owned(sd);
    SECURITY_ATTRIBUTES sa{sizeof(sa), sd, FALSE};
    const UniqueHandle mutex(::CreateMutexW(&sa, FALSE, setupLockGlobalName));
    ASSERT_TRUE(mutex);
    ASSERT_NE(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    machine.tools.clearCalls();
    const Outcome outcome = machine.setup({"-silent"}, c.status);
    EXPECT_EQ(outcome.exitCode, c.status) << outcome.err;
    if (c.status != 0) {
      EXPECT_TRUE(machine.tools.calls().empty());
    }
  }
}

}  // namespace
}  // namespace tavrin::test
