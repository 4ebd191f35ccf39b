// A program left running while a test drives its windows, and the windows
// themselves as another process sees them.
#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/win/handles.h"
#include "support/process.h"

namespace tavrin::test {

// Standard output and error go to pipes that the test reads without waiting
// for their end, so a process that inherited them cannot hold the test up.
// A child that still runs when its owner goes away is ended.
class Child {
 public:
  // `commandLine` is used as it is; `standardError` false starts the
  // program without one.
  Child(const std::filesystem::path& program, const std::wstring& commandLine,
        bool standardError = true);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return static_cast<bool>(process_); }
  DWORD id() const { return id_; }
  // What the program has written to standard error so far.
  const std::string& errorSoFar();
  // Waits at most `limit` for the end; nothing while the program still runs.
  std::optional<Outcome> wait(std::chrono::milliseconds limit);

 private:
  void drain();

  UniqueHandle process_, outRead_, errRead_;
  DWORD id_ = 0;
  std::string out_, err_;
};

// For a test that did not find the window it waited for: how the program
// ended, or that it still runs and the captions of its visible windows, and
// its standard error so far.
std::string describe(Child& child);

// The setup program's command line for these arguments, quoted by the rule.
std::wstring setupCommandLine(const std::vector<std::string>& args);

// The visible top-level windows of process `id`, in EnumWindows' order.
std::vector<HWND> visibleWindowsOf(DWORD id);

// A visible top-level window of process `id` whose caption is one of
// `captions`; null when none appears within `limit`.
HWND findWindow(DWORD id, const std::vector<std::string>& captions,
                std::chrono::milliseconds limit);

struct Control {
  HWND window = nullptr;
  std::wstring className;
  std::string text;
  int id = 0;
  bool visible = false;
};

// Every descendant of `window`, in the order EnumChildWindows gives.
std::vector<Control> controlsOf(HWND window);

// The window's text, asked of its own process (WM_GETTEXT).
std::string windowText(HWND window);

// Clicks a button the way a user would, without waiting for the click to be
// handled.
void press(HWND button);

// Whether one of the window's controls shows an icon (a message box's
// information, warning or error sign, a task dialog's main icon).
bool showsIcon(HWND window);

}  // namespace tavrin::test
