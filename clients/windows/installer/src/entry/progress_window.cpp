#include "entry/progress_window.h"

#include <atomic>
#include <string>
#include <utility>

#include "base/layout.h"
#include "host/win/handles.h"

namespace tavrin {
namespace {

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// user32's calls on the window, taken from the system directory as the
// dialogs' own are: importing them would let a user32.dll lying beside the
// program be loaded before anything of ours runs.
struct WindowCalls {
  decltype(&::SendMessageW) sendMessage =
      systemFunction<decltype(&::SendMessageW)>(L"user32.dll", "SendMessageW");
  decltype(&::SetTimer) setTimer = systemFunction<decltype(&::SetTimer)>(L"user32.dll", "SetTimer");
  decltype(&::KillTimer) killTimer =
      systemFunction<decltype(&::KillTimer)>(L"user32.dll", "KillTimer");
  decltype(&::SetWindowTextW) setWindowText =
      systemFunction<decltype(&::SetWindowTextW)>(L"user32.dll", "SetWindowTextW");

  bool complete() const { return sendMessage && setTimer && killTimer && setWindowText; }
};

// Shared by the worker, which runs the action, and the window's thread.
struct Watch {
  explicit Watch(const std::function<Status(const Progress&)>& action) : work(action) {}

  const std::function<Status(const Progress&)>& work;
  const WindowCalls calls;
  std::atomic<std::uint32_t> done{0};
  std::atomic<bool> finished{false};
  Status outcome;  // written by the worker before `finished`

  // The window's thread only.
  std::uint32_t shown = 0;
  ULONGLONG full = 0;    // when the bar first showed the end
  bool closing = false;  // the window may close now
  bool turned = false;   // the window shows the completion page
  CompletionPage page;
  TASKDIALOGCONFIG completion{};
};

DWORD WINAPI worker(void* data) {
  Watch& w = *static_cast<Watch*>(data);
  w.outcome = w.work([&w](std::uint32_t done) { w.done.store(done, std::memory_order_relaxed); });
  w.finished.store(true, std::memory_order_release);
  return 0;
}

// Closes the window before the work has ended or after it failed; the
// caller waits for the work and reports its outcome as without a window.
void closeWindow(HWND window, Watch& w) {
  w.closing = true;
  w.calls.sendMessage(window, TDM_ENABLE_BUTTON, IDCLOSE, TRUE);
  w.calls.sendMessage(window, TDM_CLICK_BUTTON, IDCLOSE, 0);
}

// How often the window looks at the work: often enough that the end of the
// work shows at once, seldom enough to cost nothing. The bar shows its end
// for a moment before the page turns, so that the person sees the work
// finish.
constexpr UINT tickMs = 50;
constexpr ULONGLONG fullMs = 150;

void CALLBACK tick(HWND window, UINT, UINT_PTR id, DWORD) {
  Watch& w = *reinterpret_cast<Watch*>(id);
  if (w.turned || w.closing) return;
  const bool finished = w.finished.load(std::memory_order_acquire);
  if (finished && !w.outcome) {
    w.calls.killTimer(window, id);
    closeWindow(window, w);
    return;
  }
  const std::uint32_t done = finished ? progressEnd : w.done.load(std::memory_order_relaxed);
  if (done > w.shown) {
    w.shown = done;
    w.calls.sendMessage(window, TDM_SET_PROGRESS_BAR_POS, done, 0);
    if (finished) {
      w.full = ::GetTickCount64();
      // The next look when the end has shown long enough, not up to a
      // tick later.
      w.calls.setTimer(window, id, fullMs, tick);
    }
    return;
  }
  if (finished && ::GetTickCount64() - w.full >= fullMs) {
    w.calls.killTimer(window, id);
    w.turned = true;
    w.calls.sendMessage(window, TDM_NAVIGATE_PAGE, 0, reinterpret_cast<LPARAM>(&w.completion));
    // Wine's task dialog keeps the first page's title.
    w.calls.setWindowText(window, w.page.title.c_str());
  }
}

HRESULT CALLBACK onEvent(HWND window, UINT event, WPARAM, LPARAM, LONG_PTR data) {
  Watch& w = *reinterpret_cast<Watch*>(data);
  switch (event) {
    case TDN_CREATED:
      w.calls.sendMessage(window, TDM_SET_PROGRESS_BAR_RANGE, 0, MAKELPARAM(0, progressEnd));
      w.calls.sendMessage(window, TDM_ENABLE_BUTTON, IDCLOSE, FALSE);
      // The timer's identifier carries the watch to tick(). A window that
      // could not follow the work would stay until the end of the run.
      if (w.calls.setTimer(window, reinterpret_cast<UINT_PTR>(&w), tickMs, tick) == 0) {
        closeWindow(window, w);
      }
      return S_OK;
    case TDN_BUTTON_CLICKED:
      // The only button is closed for as long as the work runs.
      return w.closing ? S_OK : S_FALSE;
    default:
      return S_OK;
  }
}

}  // namespace

WatchedRun runWatched(bool remove, const std::function<Status(const Progress&)>& work) {
  Watch w(work);
  // Without its window calls there is no window either.
  if (!w.calls.complete()) return {work({}), false};
  const UniqueHandle thread(::CreateThread(nullptr, 0, worker, &w, 0, nullptr));
  // Without a thread there is no window either: the work runs here.
  if (!thread) return {work({}), false};

  const std::wstring product = dialogText(layout::productName);
  const std::wstring line =
      dialogText(std::string(remove ? "正在卸载 " : "正在安装 ") + std::string(layout::productName) + "…");
  w.page = completionPage(remove);
  w.completion.cbSize = sizeof(w.completion);
  w.completion.pszWindowTitle = w.page.title.c_str();
  w.completion.pszMainInstruction = w.page.instruction.c_str();
  w.completion.pszContent = w.page.content.c_str();
  w.completion.dwCommonButtons = TDCBF_CLOSE_BUTTON;
  w.completion.pszMainIcon = TD_INFORMATION_ICON;

  TASKDIALOGCONFIG progress{};
  progress.cbSize = sizeof(progress);
  progress.dwFlags = TDF_SHOW_PROGRESS_BAR;
  progress.pszWindowTitle = product.c_str();
  progress.pszMainInstruction = line.c_str();
  progress.dwCommonButtons = TDCBF_CLOSE_BUTTON;
  progress.pfCallback = onEvent;
  progress.lpCallbackData = reinterpret_cast<LONG_PTR>(&w);

  bool shown = false;
  if (const auto taskDialog =
          systemFunction<TaskDialogIndirectFunction>(L"comctl32.dll", "TaskDialogIndirect")) {
    int pressed = 0;
    shown = SUCCEEDED(taskDialog(&progress, &pressed, nullptr, nullptr)) && w.turned;
  }
  // The window may have gone (or never come) before the work ended.
  ::WaitForSingleObject(thread.get(), INFINITE);
  return {std::move(w.outcome), shown};
}

}  // namespace tavrin
