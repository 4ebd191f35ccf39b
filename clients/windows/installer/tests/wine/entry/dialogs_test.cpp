// The result dialogs read from the real windows under the virtual display:
// a test starts a program, finds its dialog by caption, reads what it shows,
// presses its button and checks how the program ended.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "entry/dialogs.h"
#include "base/layout.h"
#include "base/paths.h"
#include "expected.h"
#include "sandbox.h"
#include "support/child.h"

namespace tavrin::test {
namespace {

using Dialogs = OnAMachine;

struct Shown {
  std::string caption;
  std::vector<std::string> texts;  // the visible texts, in window order
  std::vector<int> buttons;        // the IDs of the buttons
  bool icon = false;               // an icon control shows an icon
  std::string errWhileOpen;        // standard error while the dialog was open
  Outcome outcome;
};

// Starts the program (without a standard error when `standardError` is
// false) and closes its dialog with the dialog's only button.
std::optional<Shown> showAndClose(const std::filesystem::path& program, const std::wstring& line,
                                  const std::vector<std::string>& captions,
                                  bool standardError = true) {
  Child child(program, line, standardError);
  if (!child.started()) {
    ADD_FAILURE() << "cannot start " << narrow(line);
    return std::nullopt;
  }
  const HWND window = findWindow(child.id(), captions, patience);
  if (window == nullptr) {
    ADD_FAILURE() << "no dialog from " << narrow(line) << "\n" << describe(child);
    return std::nullopt;
  }
  Shown shown;
  shown.caption = windowText(window);
  HWND button = nullptr;
  for (const Control& c : controlsOf(window)) {
    if (c.className == L"Button") {
      shown.buttons.push_back(c.id);
      button = c.window;
    } else if (c.visible && !c.text.empty()) {
      shown.texts.push_back(c.text);
    }
  }
  shown.icon = showsIcon(window);
  shown.errWhileOpen = child.errorSoFar();
  if (shown.buttons.size() != 1) {
    ADD_FAILURE() << "expected one button, found " << shown.buttons.size();
    return std::nullopt;
  }
  press(button);
  const std::optional<Outcome> outcome = child.wait(patience);
  if (!outcome) {
    ADD_FAILURE() << "still running after the dialog was closed: " << narrow(line);
    return std::nullopt;
  }
  shown.outcome = *outcome;
  return shown;
}

std::optional<Shown> setupDialog(const std::vector<std::string>& args,
                                 const std::vector<std::string>& captions) {
  return showAndClose(setupExe(), setupCommandLine(args), captions);
}

std::optional<Shown> toolDialog(const std::string& what, const std::string& arg,
                                const std::string& caption) {
  const auto tool = buildDir() / L"show_dialog.exe";
  return showAndClose(tool, tool.wstring() + L" " + wide(what) + L" " + wide(arg),
                      {caption});
}

void expectCompletion(const Shown& shown, std::string_view instruction, std::string_view content) {
  EXPECT_EQ(shown.caption, completionTitle);
  EXPECT_EQ(shown.texts,
            (std::vector<std::string>{std::string(instruction), std::string(content)}));
  EXPECT_EQ(shown.buttons, std::vector<int>{IDCLOSE});
  EXPECT_TRUE(shown.icon);
}

// `icon`: the box shows an icon (the failure and help boxes do; the
// completion dialog's fallback, like a plain message, does not).
void expectBox(const Shown& shown, std::string_view text, bool icon = false) {
  EXPECT_EQ(shown.caption, boxCaption);
  EXPECT_EQ(shown.texts, std::vector<std::string>{std::string(text)});
  EXPECT_EQ(shown.buttons, std::vector<int>{IDOK});
  EXPECT_EQ(shown.icon, icon);
}

TEST_F(Dialogs, InstallEndsWithTheCompletionDialog) {
  // The first run finds no data directory of before: nothing was kept. The
  // second is an update.
  const std::pair<std::vector<std::string>, std::string_view> cases[] = {
      {{}, firstInstalledContent},
      {{"--silent=false", "-purge"}, installedContent},
  };
  for (const auto& [args, content] : cases) {
    const std::optional<Shown> shown = setupDialog(args, {std::string(completionTitle)});
    ASSERT_TRUE(shown) << testing::PrintToString(args);
    expectCompletion(*shown, installedInstruction, content);
    EXPECT_EQ(shown->outcome.exitCode, 0u);
    EXPECT_EQ(shown->outcome.err, "");
  }
}

TEST_F(Dialogs, RejectedOwnerShowsTheFailureBoxBeforeStandardError) {
  const std::optional<Shown> shown = setupDialog({"-owner-sid", "bad"}, {std::string(boxCaption)});
  ASSERT_TRUE(shown);
  const std::string error = systemMessage(ERROR_INVALID_SID);
  expectBox(*shown, std::string(failurePrefix) + error, true);
  EXPECT_EQ(shown->errWhileOpen, "");
  EXPECT_EQ(shown->outcome.exitCode, 1u);
  EXPECT_EQ(shown->outcome.err, error + "\n");
}

// What Windows' list of installed programs runs: the command the install
// registered, the installed copy with --uninstall --purge and no -silent.
TEST_F(Dialogs, RegisteredUninstallCommandReportsItsOutcome) {
  ASSERT_EQ(machine.setup({"-silent"}).exitCode, 0u);
  wchar_t command[4096];
  DWORD size = sizeof(command);
  ASSERT_EQ(::RegGetValueW(HKEY_LOCAL_MACHINE, wide(layout::uninstallKey).c_str(),
                           L"UninstallString", RRF_RT_REG_SZ, nullptr, command, &size),
            ERROR_SUCCESS);
  const std::string copy = joinPath({machine.root, "Tavrin-Setup.exe"});
  ASSERT_EQ(narrow(command), "\"" + copy + "\" --uninstall --purge");

  const std::optional<Shown> shown = showAndClose(
      wide(copy), command, {std::string(boxCaption), std::string(completionTitle)});
  ASSERT_TRUE(shown);
  expectCompletion(*shown, removedInstruction, removedContent);
  EXPECT_EQ(shown->outcome.exitCode, 0u);
  EXPECT_EQ(shown->outcome.err, "");
  // Only the running copy stays, for the next restart, under a name of its
  // own so that a later install's copy is not deleted with it.
  EXPECT_FALSE(std::filesystem::exists(wide(machine.data)));
  EXPECT_FALSE(std::filesystem::exists(wide(joinPath({machine.root, "TavrinAgent.exe"}))));
  EXPECT_FALSE(std::filesystem::exists(wide(copy)));
  std::vector<std::wstring> left;
  for (const auto& entry : std::filesystem::directory_iterator(wide(machine.root)))
    left.push_back(entry.path().filename().wstring());
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left.front().starts_with(L"Tavrin-Setup.exe.removed-")) << narrow(left.front());
}

TEST_F(Dialogs, FailedUninstallSaysSo) {
  ASSERT_EQ(machine.setup({"-silent"}).exitCode, 0u);
  // The desktop client runs.
  machine.tools.answer({{.tool = "powershell.exe", .contains = "Get-Process", .exitCode = 1}});
  const std::optional<Shown> shown = setupDialog({"-uninstall"}, {std::string(boxCaption)});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->outcome.exitCode, 1u);
  const std::string& err = shown->outcome.err;
  ASSERT_TRUE(err.ends_with("\n")) << err;
  expectBox(*shown, std::string(uninstallFailurePrefix) + err.substr(0, err.size() - 1), true);
}

// Started from a console prompt, a GUI program usually has no standard
// error; unless -silent is named, what it would write there is shown in a
// box too.
TEST_F(Dialogs, CommandLineEndsInABoxWithoutStandardError) {
  const std::string usage =
      "Usage of " + narrow(setupExe().wstring()) + ":\n" + std::string(usageListing);
  struct Case {
    std::vector<std::string> args;
    std::uint32_t status;
    std::string text;
  };
  const Case cases[] = {
      {{"-help"}, 0, usage},
      {{"/?"}, 2, "unexpected argument \"/?\"\n" + usage},
      {{"-owner-sid", "-uninstall"}, 2, "flag needs an argument: -owner-sid\n" + usage},
  };
  for (const Case& c : cases) {
    const std::optional<Shown> shown =
        showAndClose(setupExe(), setupCommandLine(c.args), {std::string(boxCaption)}, false);
    ASSERT_TRUE(shown) << testing::PrintToString(c.args);
    expectBox(*shown, c.text, true);
    EXPECT_EQ(shown->outcome.exitCode, c.status) << testing::PrintToString(c.args);
  }
}

TEST_F(Dialogs, UninstallCompletion) {
  const std::optional<Shown> shown = toolDialog("completed", "1", std::string(completionTitle));
  ASSERT_TRUE(shown);
  expectCompletion(*shown, removedInstruction, removedContent);
  EXPECT_EQ(shown->outcome.exitCode, 0u);
}

TEST_F(Dialogs, CompletionFallsBackToTheMessageBox) {
  struct Case {
    std::string what, remove;
    std::string text;
  };
  const Case cases[] = {
      {"fallback", "0", std::string(installedInstruction) + "\n\n" + std::string(installedContent)},
      {"fallback", "1", std::string(removedInstruction) + "\n\n" + std::string(removedContent)},
      {"failing", "0", std::string(installedInstruction) + "\n\n" + std::string(installedContent)},
      {"fallback", "first",
       std::string(installedInstruction) + "\n\n" + std::string(firstInstalledContent)},
  };
  for (const Case& c : cases) {
    const std::optional<Shown> shown = toolDialog(c.what, c.remove, std::string(boxCaption));
    ASSERT_TRUE(shown) << c.what << " " << c.remove;
    expectBox(*shown, c.text);
  }
}

TEST_F(Dialogs, BytesThatCannotBeShownBecomeReplacementCharacters) {
  // "a", NUL, "b", a stray 0xFF, "c", a cut sequence, "安", NUL.
  const std::optional<Shown> shown =
      toolDialog("message", "6100" "62ff" "63e5ae" "e5ae8900", std::string(boxCaption));
  ASSERT_TRUE(shown);
  expectBox(*shown, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "安\xEF\xBF\xBD");
}

// The task dialog's call, seen from a stand-in that shows nothing.
struct TaskDialogCall {
  HWND owner;
  HINSTANCE instance;
  std::string title, instruction, content;
  TASKDIALOG_COMMON_BUTTON_FLAGS buttons;
  PCWSTR icon;
  bool pressedPointer;
};
TaskDialogCall lastCall;

HRESULT WINAPI recordingTaskDialog(HWND owner, HINSTANCE instance, PCWSTR title,
                                   PCWSTR instruction, PCWSTR content,
                                   TASKDIALOG_COMMON_BUTTON_FLAGS buttons, PCWSTR icon,
                                   int* pressed) {
  lastCall = {owner, instance, narrow(title), narrow(instruction), narrow(content),
              buttons, icon, pressed != nullptr};
  return S_OK;
}

TEST_F(Dialogs, TaskDialogArguments) {
  struct Case {
    Completion what;
    std::string_view instruction, content;
  };
  const Case cases[] = {
      {Completion::update, installedInstruction, installedContent},
      {Completion::firstInstall, installedInstruction, firstInstalledContent},
      {Completion::uninstall, removedInstruction, removedContent},
  };
  for (const Case& c : cases) {
    lastCall = {};
    showCompletion(c.what, recordingTaskDialog);
    EXPECT_EQ(lastCall.owner, nullptr);
    EXPECT_EQ(lastCall.instance, nullptr);
    EXPECT_EQ(lastCall.title, completionTitle);
    EXPECT_EQ(lastCall.instruction, c.instruction);
    EXPECT_EQ(lastCall.content, c.content);
    EXPECT_EQ(lastCall.buttons, 0x20);                                      // the Close button
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(lastCall.icon), 0xFFFDu);    // the information icon
    EXPECT_TRUE(lastCall.pressedPointer);
  }
}

}  // namespace
}  // namespace tavrin::test
