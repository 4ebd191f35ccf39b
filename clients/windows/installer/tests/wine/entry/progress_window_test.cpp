// The window that a setup shows while it works, read from the real window
// under the virtual display by another process, as a person would see it:
// its texts from the first moment, its progress bar sampled while stand-in
// tools hold the run at chosen steps, the completion page it turns into,
// the failure box that replaces it, and nothing at all with -silent.
#include <gtest/gtest.h>

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <chrono>
#include <thread>

#include "expected.h"
#include "sandbox.h"
#include "base/paths.h"
#include "support/child.h"
#include "support/environment.h"
#include "support/event_log.h"
#include "support/held_file.h"
#include "support/screenshot.h"

namespace tavrin::test {
namespace {

using ProgressWindow = OnAMachine;
using namespace std::chrono_literals;

// Waits until at least `n` events were handed the event log.
bool waitForEvents(const WineDebugLog& log, std::size_t n) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (log.events().size() < n) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

struct Bar {
  int position = 0;
  int end = 0;
};

// The window's progress bar, if it shows one. While the page turns, the
// bar's window is taken down, and what it answers then (0 of 0) is no
// reading.
std::optional<Bar> barOf(HWND window) {
  for (const Control& c : controlsOf(window)) {
    if (c.className != L"msctls_progress32" || !c.visible) continue;
    const Bar bar{static_cast<int>(::SendMessageW(c.window, PBM_GETPOS, 0, 0)),
                  static_cast<int>(::SendMessageW(c.window, PBM_GETRANGE, FALSE, 0))};
    if (bar.end == 0) return std::nullopt;
    return bar;
  }
  return std::nullopt;
}

struct Page {
  std::vector<std::string> texts;  // the visible texts, in window order
  std::vector<HWND> buttons;
  std::vector<int> buttonIds;
  bool buttonsEnabled = false;
};

Page pageOf(HWND window) {
  Page page;
  for (const Control& c : controlsOf(window)) {
    if (c.className == L"Button") {
      page.buttons.push_back(c.window);
      page.buttonIds.push_back(c.id);
      page.buttonsEnabled = page.buttonsEnabled || ::IsWindowEnabled(c.window);
    } else if (c.visible && !c.text.empty()) {
      page.texts.push_back(c.text);
    }
  }
  return page;
}

// Whether process `id` shows any window at all.
bool showsAWindow(DWORD id) {
  struct Search {
    DWORD id;
    bool found;
  } search{id, false};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        s.found = s.found || (owner == s.id && ::IsWindowVisible(window));
        return !s.found;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

bool calledWith(const std::vector<FakeCall>& calls, std::string_view tool, std::string_view text) {
  for (const FakeCall& call : calls) {
    if (call.tool() != tool) continue;
    for (const std::string& arg : call.argv) {
      if (arg.find(text) != std::string::npos) return true;
    }
  }
  return false;
}

// What a setup's window showed from its first sight until it turned into
// the completion page.
struct Watched {
  HWND window = nullptr;
  Page first;
  std::size_t callsAtFirstSight = 0;
  std::vector<int> positions;   // every position read, in order
  int end = 0;                  // the bar's upper bound
  std::vector<int> whileHeld;   // the position while each held call ran, in order
  std::vector<int> trace;
};

// A tool call that the stand-ins hold: the tool and a piece of an argument.
struct HeldCall {
  std::string_view tool, text;
};

// Follows the window of `child` until it shows the completion page. The
// first page is pictured into `picture` in the build directory; `held` names
// the calls, in the order the setup makes them, that the stand-ins hold, so
// that the bar is read while each runs.
std::optional<Watched> watch(Child& child, const Machine& machine, const std::string& picture,
                             const std::vector<HeldCall>& held) {
  Watched w;
  w.window = findWindow(child.id(), {std::string(progressTitle)}, patience);
  if (w.window == nullptr) {
    ADD_FAILURE() << "no progress window\n" << describe(child) << describe(machine.tools.startsSince(0));
    return std::nullopt;
  }
  w.callsAtFirstSight = machine.tools.calls().size();
  w.first = pageOf(w.window);
  EXPECT_TRUE(saveScreenshot(w.window, buildDir() / wide(picture))) << picture;

  const auto deadline = std::chrono::steady_clock::now() + patience * 4;
  while (windowText(w.window) != completionTitle) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the window never turned into the completion page";
      return std::nullopt;
    }
    const std::optional<Bar> reading = barOf(w.window);
    w.trace.push_back(reading ? reading->position : -1);
    if (const std::optional<Bar> bar = reading) {
      w.positions.push_back(bar->position);
      w.end = bar->end;
      if (w.whileHeld.size() < held.size() &&
          calledWith(machine.tools.calls(), held[w.whileHeld.size()].tool,
                     held[w.whileHeld.size()].text)) {
        // The held call has begun; the bar now shows what was done before it.
        std::this_thread::sleep_for(500ms);
        if (const std::optional<Bar> heldBar = barOf(w.window)) {
          w.whileHeld.push_back(heldBar->position);
          w.positions.push_back(heldBar->position);
        }
      }
    }
    std::this_thread::sleep_for(20ms);
  }
  return w;
}

void expectGrowingToItsEnd(const Watched& w) {
  ASSERT_FALSE(w.positions.empty());
  EXPECT_GT(w.end, 0);
  EXPECT_EQ(w.positions.front(), 0);
  for (std::size_t i = 1; i < w.positions.size(); ++i) {
    EXPECT_LE(w.positions[i - 1], w.positions[i]) << "the bar went back at reading " << i;
  }
  EXPECT_EQ(w.positions.back(), w.end)
      << "the bar never showed the end: " << testing::PrintToString(w.trace);
}

// The completion page, as the completion dialog shows it, closed with its
// button; then the run's outcome.
Outcome closeCompletion(Child& child, HWND window, std::string_view instruction,
                        std::string_view content) {
  const Page page = pageOf(window);
  EXPECT_EQ(page.texts, (std::vector<std::string>{std::string(instruction), std::string(content)}));
  EXPECT_FALSE(barOf(window));
  EXPECT_EQ(page.buttonIds, std::vector<int>{IDCLOSE});
  if (page.buttons.size() == 1) press(page.buttons[0]);
  const std::optional<Outcome> outcome = child.wait(patience);
  if (!outcome) {
    ADD_FAILURE() << "still running after the completion page was closed";
    return {};
  }
  return *outcome;
}

TEST_F(ProgressWindow, InstallShowsItFromTheStartAndEndsOnTheCompletionPage) {
  // Held in the first step (the running-client check), in WireGuard's
  // install, which follows the writing of the tree, and in the shortcut's
  // making, which follows the setup copy.
  machine.tools.answer({{.tool = "powershell.exe", .contains = "Get-Process", .sleepMs = 3000},
                        {.tool = "msiexec.exe", .sleepMs = 3000},
                        {.tool = "powershell.exe", .contains = "CreateShortcut", .sleepMs = 3000}});
  Child child(setupExe(), setupCommandLine({}));
  std::optional<Watched> w = watch(child, machine, "progress-window.bmp",
                                   {{"msiexec.exe", "/i"}, {"powershell.exe", "CreateShortcut"}});
  ASSERT_TRUE(w);
  // Shown while the first step still ran.
  EXPECT_LE(w->callsAtFirstSight, 1u);
  EXPECT_EQ(w->first.texts,
            (std::vector<std::string>{std::string(installingLine), std::string(pleaseWaitLine)}));
  EXPECT_EQ(w->first.buttonIds, std::vector<int>{IDCLOSE});
  EXPECT_FALSE(w->first.buttonsEnabled) << "nothing is offered half-way";
  expectGrowingToItsEnd(*w);
  // The tree, written before WireGuard's install, is the larger part of the
  // work; the steps after it, the setup copy among them, still move the bar.
  ASSERT_EQ(w->whileHeld.size(), 2u);
  EXPECT_GT(w->whileHeld[0], w->end / 2);
  EXPECT_GT(w->whileHeld[1], w->whileHeld[0]);
  EXPECT_LT(w->whileHeld[1], w->end);

  // Pictured once the new page has been painted.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(saveScreenshot(w->window, buildDir() / L"completion-page.bmp"));
  // A first install: nothing of before was kept.
  const Outcome outcome =
      closeCompletion(child, w->window, installedInstruction, firstInstalledContent);
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_EQ(outcome.err, "");
}

TEST_F(ProgressWindow, UninstallShowsItsStepsAndEndsOnTheCompletionPage) {
  ASSERT_EQ(machine.setup({"-silent"}).exitCode, 0u);
  machine.tools.clearCalls();
  // Held in its first step (the running-client check), so that the window
  // is seen before anything is done however slowly it is found, and in its
  // fourth step of eleven, the firewall rule's removal.
  machine.tools.answer(
      {{.tool = "powershell.exe", .contains = "Get-Process", .sleepMs = 3000},
       {.tool = "powershell.exe", .contains = "Remove-NetFirewallRule", .sleepMs = 3000}});
  Child child(setupExe(), setupCommandLine({"-uninstall"}));
  std::optional<Watched> w =
      watch(child, machine, "uninstall-window.bmp", {{"powershell.exe", "Remove-NetFirewallRule"}});
  ASSERT_TRUE(w);
  EXPECT_EQ(w->first.texts,
            (std::vector<std::string>{std::string(uninstallingLine), std::string(pleaseWaitLine)}));
  EXPECT_FALSE(w->first.buttonsEnabled);
  expectGrowingToItsEnd(*w);
  ASSERT_EQ(w->whileHeld.size(), 1u);
  EXPECT_GT(w->whileHeld[0], 0);
  EXPECT_LT(w->whileHeld[0], w->end / 2);

  const Outcome outcome = closeCompletion(child, w->window, removedInstruction, removedContent);
  EXPECT_EQ(outcome.exitCode, 0u);
  EXPECT_FALSE(std::filesystem::exists(wide(machine.root)));
}

// Waits (within patience) until the window's line under the main
// instruction reads `line`.
bool waitForLine(HWND window, const std::string& line) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (std::chrono::steady_clock::now() < deadline) {
    const Page page = pageOf(window);
    if (page.texts.size() == 2 && page.texts[1] == line) return true;
    std::this_thread::sleep_for(50ms);
  }
  ADD_FAILURE() << "the window never said: " << line << "; it says "
                << testing::PrintToString(pageOf(window).texts);
  return false;
}

bool turnsIntoCompletion(HWND window) {
  const auto deadline = std::chrono::steady_clock::now() + patience * 4;
  while (windowText(window) != completionTitle) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// A run held in a tool's run: the install in its first, the uninstall in
// its firewall script, after the install before it.
struct HeldTool {
  const char* name;
  std::vector<std::string> args;
  std::string contains;
  std::string_view instruction, content;
};

TEST_F(ProgressWindow, NamesTheToolItWaitsForAfterThreeSeconds) {
  const HeldTool cases[] = {
      {"install", {}, "Get-Process", installedInstruction, firstInstalledContent},
      {"uninstall", {"-uninstall"}, "Remove-NetFirewallRule", removedInstruction, removedContent},
  };
  for (const HeldTool& c : cases) {
    SCOPED_TRACE(c.name);
    machine.tools.answer({});
    if (!c.args.empty()) {
      ASSERT_EQ(machine.setup({"-silent"}).exitCode, 0u);
    }
    machine.tools.answer({{.tool = "powershell.exe", .contains = c.contains, .sleepMs = 8000}});
    Child child(setupExe(), setupCommandLine(c.args));
    const HWND window = findWindow(child.id(), {std::string(progressTitle)}, patience);
    ASSERT_NE(window, nullptr) << describe(child) << describe(machine.tools.startsSince(0));
    ASSERT_TRUE(waitForLine(window, waitingForToolLine("powershell.exe")));
    ASSERT_TRUE(turnsIntoCompletion(window));
    const Outcome outcome = closeCompletion(child, window, c.instruction, c.content);
    EXPECT_EQ(outcome.exitCode, 0u);
  }
}

TEST_F(ProgressWindow, NamesTheExecutableStillInUse) {
  ASSERT_EQ(machine.setup({"-silent"}).exitCode, 0u);
  std::optional<HeldFile> held(std::in_place,
                               wide(joinPath({machine.root, "Tavrin.exe"})), FILE_SHARE_READ);
  ASSERT_TRUE(held->holding());
  Child child(setupExe(), setupCommandLine({}));
  const HWND window = findWindow(child.id(), {std::string(progressTitle)}, patience);
  ASSERT_NE(window, nullptr) << describe(child) << describe(machine.tools.startsSince(0));
  ASSERT_TRUE(waitForLine(window, waitingForFileLine("Tavrin.exe")));
  held.reset();
  ASSERT_TRUE(waitForLine(window, std::string(pleaseWaitLine)));
  ASSERT_TRUE(turnsIntoCompletion(window));
  // An update: the data directory of before was kept.
  const Outcome outcome = closeCompletion(child, window, installedInstruction, installedContent);
  EXPECT_EQ(outcome.exitCode, 0u);
}

TEST_F(ProgressWindow, ClosesForTheFailureBox) {
  machine.tools.answer({{.tool = "msiexec.exe", .writes = {{Stream::out, "no"}}, .exitCode = 1603}});
  Child child(setupExe(), setupCommandLine({}));
  ASSERT_NE(findWindow(child.id(), {std::string(progressTitle)}, patience), nullptr)
      << describe(child) << describe(machine.tools.startsSince(0));
  const HWND box = findWindow(child.id(), {std::string(boxCaption)}, patience);
  ASSERT_NE(box, nullptr) << describe(child) << describe(machine.tools.startsSince(0));
  EXPECT_EQ(findWindow(child.id(), {std::string(progressTitle), std::string(completionTitle)}, 0ms),
            nullptr);
  const Page page = pageOf(box);
  EXPECT_TRUE(showsIcon(box)) << "the error sign";
  ASSERT_EQ(page.texts.size(), 1u);
  EXPECT_TRUE(page.texts[0].starts_with(failurePrefix)) << page.texts[0];
  EXPECT_EQ(child.errorSoFar(), "");
  ASSERT_EQ(page.buttons.size(), 1u);
  press(page.buttons[0]);
  const std::optional<Outcome> outcome = child.wait(patience);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exitCode, 1u);
  EXPECT_EQ(std::string(failurePrefix) + outcome->err, page.texts[0] + "\n");
}

// Once the work has ended nothing touches the machine: the record is
// written, and the lock let go, while the completion page is still open.
// The first setup runs from the build, outside the install folder, so that
// the second can replace the installed copy.
TEST_F(ProgressWindow, TheRecordAndTheLockFollowTheWorkNotThePage) {
  if (!WineDebugLog().available()) GTEST_SKIP() << noDebugLog;
  const WineDebugLog log;
  std::optional<Child> child;
  {
    const ScopedEnv channel("WINEDEBUG", "+eventlog");
    child.emplace(setupExe(), setupCommandLine({}));
  }
  const HWND window = findWindow(child->id(), {std::string(completionTitle)}, patience * 4);
  ASSERT_NE(window, nullptr) << "no completion page\n"
                             << describe(*child) << describe(machine.tools.startsSince(0));
  EXPECT_TRUE(waitForEvents(log, 1)) << "no event while the page is open";
  const std::vector<ReportedEvent> events = log.events();
  if (!events.empty()) {
    EXPECT_EQ(events[0].id, 1000u);
  }

  const Outcome second = machine.setup({"-silent"});
  EXPECT_EQ(second.exitCode, 0u) << second.err;
  EXPECT_TRUE(windowText(window) == completionTitle) << "the page is still open";

  const Outcome outcome = closeCompletion(child.value(), window, installedInstruction, firstInstalledContent);
  EXPECT_EQ(outcome.exitCode, 0u) << outcome.err;
}

TEST_F(ProgressWindow, SilentShowsNothing) {
  machine.tools.answer({{.tool = "powershell.exe", .contains = "Get-Process", .sleepMs = 3000}});
  Child child(setupExe(), setupCommandLine({"-silent"}));
  ASSERT_TRUE(child.started());
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (machine.tools.calls().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(20ms);
  }
  // Held in its first step for another two seconds: time enough for a window.
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(showsAWindow(child.id()));
  const std::optional<Outcome> outcome = child.wait(patience * 4);
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->exitCode, 0u);
}

}  // namespace
}  // namespace tavrin::test
