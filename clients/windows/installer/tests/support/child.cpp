/*
 * Runs a program as a child process with its output caught in pipes, and reads and works its
 * windows from outside. The pipes are read only when wait or errorSoFar drains them, and the text
 * gathers in out_ and err_ across calls. The window helpers lead from a process id to its visible
 * windows and on to their captions and controls.
 */
#include "support/child.h"

#include <thread>

#include "base/quote.h"
#include "host/win/wide.h"

namespace tavrin::test {
namespace {

// A pipe whose write end the child inherits; the buffer holds far more than
// the program writes, so it never waits for the test to read.
bool makePipe(UniqueHandle& read, UniqueHandle& write) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE r = nullptr, w = nullptr;
  if (!::CreatePipe(&r, &w, &sa, 1 << 20)) return false;
  read.reset(r);
  write.reset(w);
  // The attributes above make both ends inheritable, so the read end is taken out again before the
  // child starts.
  return ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0) != FALSE;
}

void drainPipe(const UniqueHandle& pipe, std::string& into) {
  for (;;) {
    DWORD available = 0;
    // Peeking first keeps ReadFile from blocking while the child runs but has written nothing. A
    // null pipe, as when standard error was not asked for, ends the loop too.
    if (!pipe || !::PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr) ||
        available == 0) {
      return;
    }
    std::string chunk(available, '\0');
    DWORD got = 0;
    if (!::ReadFile(pipe.get(), chunk.data(), available, &got, nullptr) || got == 0) return;
    into.append(chunk, 0, got);
  }
}

}  // namespace

Child::Child(const std::filesystem::path& program, const std::wstring& commandLine,
             bool standardError) {
  // The write ends are local, so after the constructor only the child's inherited copies are meant
  // to remain. An early return leaves process_ empty, which wait answers with nullopt.
  UniqueHandle outWrite, errWrite;
  if (!makePipe(outRead_, outWrite)) return;
  if (standardError && !makePipe(errRead_, errWrite)) return;
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = outWrite.get();
  si.hStdError = errWrite.get();
  PROCESS_INFORMATION pi{};
  if (!startProcess(program, commandLine, true, 0, nullptr, {}, si, pi)) {
    return;
  }
  process_.reset(pi.hProcess);
  ::CloseHandle(pi.hThread);
  id_ = pi.dwProcessId;
}

Child::~Child() {
  // A wait of 0 merely asks whether the child still runs. TerminateProcess does not wait for the
  // end, so the second wait allows it ten seconds.
  if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
    ::TerminateProcess(process_.get(), 0xDEAD);
    ::WaitForSingleObject(process_.get(), 10000);
  }
}

void Child::drain() {
  drainPipe(outRead_, out_);
  drainPipe(errRead_, err_);
}

const std::string& Child::errorSoFar() {
  drain();
  return err_;
}

// Gives nullopt both for a child that never started and for one still running at the limit; in the
// latter case the caller may wait again.
std::optional<Outcome> Child::wait(std::chrono::milliseconds limit) {
  if (!process_) return std::nullopt;
  if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(limit.count())) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  // Whatever the ended process itself wrote is in the pipes by now, so this completes the texts.
  drain();
  DWORD code = 0;
  ::GetExitCodeProcess(process_.get(), &code);
  return Outcome{code, out_, err_};
}

std::vector<HWND> visibleWindowsOf(DWORD id) {
  struct Search {
    DWORD id;
    std::vector<HWND> found;
  } search{id, {}};
  ::EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(param);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(window, &owner);
        if (owner == s.id && ::IsWindowVisible(window)) s.found.push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::string describe(Child& child) {
  std::string text;
  // Asked first, because wait gives the same nullopt for a child that did not start as for a
  // running one.
  if (!child.started()) {
    text = "the program did not start";
  } else if (const std::optional<Outcome> ended = child.wait(std::chrono::milliseconds(0))) {
    text = "the program ended with exit status " + std::to_string(ended->exitCode);
  } else {
    std::string captions;
    for (const HWND window : visibleWindowsOf(child.id())) captions += " \"" + windowText(window) + "\"";
    text = "the program still runs; its visible windows:" + (captions.empty() ? " none" : captions);
  }
  return text + "\nits standard error so far:\n" + child.errorSoFar() + "\n";
}

std::wstring setupCommandLine(const std::vector<std::string>& args) {
  // The program's path goes first, as argv[0], and is quoted like the arguments.
  std::vector<std::string> elements{narrow(setupExe().wstring())};
  elements.insert(elements.end(), args.begin(), args.end());
  return wide(joinCommandLine(elements));
}

std::string windowText(HWND window) {
  DWORD_PTR length = 0;
  // The message is sent because GetWindowText cannot read a control of another process, and with a
  // timeout so that a hung window does not block the test.
  if (!::SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
    return {};
  }
  // The length leaves out the closing NUL but WM_GETTEXT counts it in the buffer size: a caption
  // of 6 units needs 7. The resize below drops it again.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR got = 0;
  if (!::SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                             SMTO_ABORTIFHUNG, 5000, &got)) {
    return {};
  }
  text.resize(got);
  return narrow(text);
}

// The captions are alternatives, each compared whole. The deadline is checked after a full pass,
// so even a limit of 0 looks once.
HWND findWindow(DWORD id, const std::vector<std::string>& captions,
                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (const HWND window : visibleWindowsOf(id)) {
      const std::string caption = windowText(window);
      for (const std::string& c : captions) {
        if (caption == c) return window;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Lists nested and hidden controls too, which is why each entry records whether it is visible.
std::vector<Control> controlsOf(HWND window) {
  std::vector<Control> controls;
  ::EnumChildWindows(
      window,
      [](HWND child, LPARAM param) -> BOOL {
        wchar_t name[256];
        const int n = ::GetClassNameW(child, name, ARRAYSIZE(name));
        reinterpret_cast<std::vector<Control>*>(param)->push_back(
            Control{child, std::wstring(name, n > 0 ? n : 0), windowText(child),
                    ::GetDlgCtrlID(child), ::IsWindowVisible(child) != FALSE});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&controls));
  return controls;
}

// Posted, not sent, so the call returns at once even if the click opens a dialog that stays up.
void press(HWND button) { ::PostMessageW(button, BM_CLICK, 0, 0); }

bool showsIcon(HWND window) {
  for (const Control& c : controlsOf(window)) {
    const LONG style = ::GetWindowLongW(c.window, GWL_STYLE);
    // The type is a number within the style, not a flag: SS_ICON is 3, the bits of SS_CENTER and
    // SS_RIGHT together, so it is masked and compared whole. A control without an icon set does
    // not count.
    if (c.className == L"Static" && (style & SS_TYPEMASK) == SS_ICON &&
        ::SendMessageW(c.window, STM_GETICON, 0, 0) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace tavrin::test
