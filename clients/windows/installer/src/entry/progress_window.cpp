#include "entry/progress_window.h"

#include <atomic>
#include <mutex>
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
  decltype(&::LoadImageW) loadImage =
      systemFunction<decltype(&::LoadImageW)>(L"user32.dll", "LoadImageW");
  decltype(&::GetSystemMetrics) systemMetrics =
      systemFunction<decltype(&::GetSystemMetrics)>(L"user32.dll", "GetSystemMetrics");

  bool complete() const { return sendMessage && setTimer && killTimer && setWindowText; }
};

// Shared by the worker, which runs the action, and the window's thread.
struct Watch {
  Watch(const std::function<Status(const Progress&)>& action, const Completion& completed)
      : work(action), completion(completed) {}

  const std::function<Status(const Progress&)>& work;
  const Completion& completion;  // written by the worker before `finished`
  const WindowCalls calls;
  std::atomic<std::uint32_t> done{0};
  std::atomic<bool> finished{false};
  Status outcome;  // written by the worker before `finished`

  // What the work waits for, and since when; written by the worker.
  std::mutex waitLock;
  std::string waiting;
  ULONGLONG waitingSince = 0;

  // The window's thread only.
  std::uint32_t shown = 0;
  ULONGLONG full = 0;    // when the bar first showed the end
  bool closing = false;  // the window may close now
  bool turned = false;   // the window shows the completion page
  std::wstring line;     // the line under the main instruction
  CompletionPage page;
  TASKDIALOGCONFIG completionConfig{};
};

DWORD WINAPI worker(void* data) {
  Watch& w = *static_cast<Watch*>(data);
  const Progress progress{
      [&w](std::uint32_t done) { w.done.store(done, std::memory_order_relaxed); },
      [&w](std::string_view line) {
        const std::lock_guard<std::mutex> hold(w.waitLock);
        w.waiting = line;
        w.waitingSince = ::GetTickCount64();
      }};
  w.outcome = w.work(progress);
  w.finished.store(true, std::memory_order_release);
  return 0;
}

// Closes the window before the work has ended or after it failed; the
// caller waits for the work and reports its outcome as without a window.
// The product's icon (the image's own icon group) in the title bar and the
// task switcher; a window without it still works.
constexpr WORD productIcon = 2;

void showProductIcon(HWND window, const Watch& w) {
  if (w.calls.loadImage == nullptr || w.calls.systemMetrics == nullptr) return;
  const HINSTANCE image = ::GetModuleHandleW(nullptr);
  for (const auto& [kind, width] : {std::pair{ICON_SMALL, SM_CXSMICON}, {ICON_BIG, SM_CXICON}}) {
    const int size = w.calls.systemMetrics(width);
    // Shared: the system keeps it for the process's life.
    if (const HANDLE icon = w.calls.loadImage(image, MAKEINTRESOURCEW(productIcon), IMAGE_ICON,
                                              size, size, LR_SHARED)) {
      w.calls.sendMessage(window, WM_SETICON, static_cast<WPARAM>(kind),
                          reinterpret_cast<LPARAM>(icon));
    }
  }
}

void closeWindow(HWND window, Watch& w) {
  w.closing = true;
  w.calls.sendMessage(window, TDM_ENABLE_BUTTON, IDCLOSE, TRUE);
  w.calls.sendMessage(window, TDM_CLICK_BUTTON, IDCLOSE, 0);
}

// How often the window looks at the work: often enough that the end of the
// work shows at once, seldom enough to cost nothing. The bar shows its end
// for a moment before the page turns, so that the person sees the work
// finish.
constexpr UINT tickMs = 20;
constexpr ULONGLONG fullMs = 100;

// A wait is named once it has lasted this long: shorter ones are the usual
// pace of the work, and a line that flickered past would only distract.
constexpr ULONGLONG nameWaitAfterMs = 3000;
constexpr std::string_view pleaseWait = "请稍候…";

// The line under the main instruction: what the work waits for, once it has
// waited long enough for a person to wonder.
void showLine(HWND window, Watch& w) {
  std::string line;
  {
    const std::lock_guard<std::mutex> hold(w.waitLock);
    if (!w.waiting.empty() && ::GetTickCount64() - w.waitingSince >= nameWaitAfterMs) {
      line = w.waiting;
    }
  }
  const std::wstring text = dialogText(line.empty() ? pleaseWait : line);
  if (text == w.line) return;
  w.line = text;
  w.calls.sendMessage(window, TDM_SET_ELEMENT_TEXT, TDE_CONTENT,
                      reinterpret_cast<LPARAM>(w.line.c_str()));
}

void CALLBACK tick(HWND window, UINT, UINT_PTR id, DWORD) {
  Watch& w = *reinterpret_cast<Watch*>(id);
  if (w.turned || w.closing) return;
  const bool finished = w.finished.load(std::memory_order_acquire);
  if (finished && !w.outcome) {
    w.calls.killTimer(window, id);
    closeWindow(window, w);
    return;
  }
  if (!finished) showLine(window, w);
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
    w.page = completionPage(w.completion);
    w.completionConfig.pszWindowTitle = w.page.title.c_str();
    w.completionConfig.pszMainInstruction = w.page.instruction.c_str();
    w.completionConfig.pszContent = w.page.content.c_str();
    w.calls.sendMessage(window, TDM_NAVIGATE_PAGE, 0,
                        reinterpret_cast<LPARAM>(&w.completionConfig));
    // Wine's task dialog keeps the first page's title, and drops the icon.
    w.calls.setWindowText(window, w.page.title.c_str());
    showProductIcon(window, w);
  }
}

HRESULT CALLBACK onEvent(HWND window, UINT event, WPARAM, LPARAM, LONG_PTR data) {
  Watch& w = *reinterpret_cast<Watch*>(data);
  switch (event) {
    case TDN_CREATED:
      showProductIcon(window, w);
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

WatchedRun runWatched(bool remove, const std::function<Status(const Progress&)>& work,
                      const Completion& completion) {
  Watch w(work, completion);
  // Without its window calls there is no window either.
  if (!w.calls.complete()) return {work({}), false};
  const UniqueHandle thread(::CreateThread(nullptr, 0, worker, &w, 0, nullptr));
  // Without a thread there is no window either: the work runs here.
  if (!thread) return {work({}), false};

  const std::wstring product = dialogText(layout::productName);
  const std::wstring line =
      dialogText(std::string(remove ? "正在卸载 " : "正在安装 ") + std::string(layout::productName) + "…");
  w.completionConfig.cbSize = sizeof(w.completionConfig);
  w.completionConfig.dwCommonButtons = TDCBF_CLOSE_BUTTON;
  w.completionConfig.pszMainIcon = TD_INFORMATION_ICON;

  TASKDIALOGCONFIG progress{};
  progress.cbSize = sizeof(progress);
  progress.dwFlags = TDF_SHOW_PROGRESS_BAR;
  progress.pszWindowTitle = product.c_str();
  progress.pszMainInstruction = line.c_str();
  // Present from the start, so that what the work waits for can take its
  // place.
  w.line = dialogText(pleaseWait);
  progress.pszContent = w.line.c_str();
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
