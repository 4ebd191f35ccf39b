#include "entry/dialogs.h"

#include <algorithm>
#include <string>

#include "base/layout.h"
#include "host/win/wide.h"

namespace tavrin {
namespace {

constexpr std::string_view caption = "Tavrin 安装程序";
constexpr std::string_view title = "Tavrin · 安装向导";
constexpr std::string_view updatedContent =
    "✓ Windows 原生客户端已就绪\n"
    "✓ 后台组网服务已启动\n"
    "✓ 原有设备身份与登录信息已保留\n"
    "\n"
    "请从开始菜单打开 Tavrin，查看连接状态。\n"
    "后台将按原设置尝试恢复连接。";
// Without the kept identity and the restored connection: there was none.
constexpr std::string_view firstInstalledContent =
    "✓ Windows 原生客户端已就绪\n"
    "✓ 后台组网服务已启动\n"
    "\n"
    "请从开始菜单打开 Tavrin，查看连接状态。";
constexpr std::string_view removedContent =
    "客户端和后台服务已移除。\n"
    "你可以关闭此窗口。";

using MessageBoxFunction = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);

std::string completionInstruction(Completion what) {
  const std::string product(layout::productName);
  return what == Completion::uninstall
             ? product + " 已卸载"
             : product + " " + std::string(layout::productVersion) + " 已安装";
}

std::string_view completionContent(Completion what) {
  switch (what) {
    case Completion::firstInstall:
      return firstInstalledContent;
    case Completion::update:
      return updatedContent;
    case Completion::uninstall:
      break;
  }
  return removedContent;
}

UINT boxIcon(NoticeIcon icon) {
  switch (icon) {
    case NoticeIcon::information:
      return MB_ICONINFORMATION;
    case NoticeIcon::warning:
      return MB_ICONWARNING;
    case NoticeIcon::error:
      return MB_ICONERROR;
    case NoticeIcon::none:
      break;
  }
  return 0;
}

}  // namespace

// A NUL character would end the text there (an error can carry a child
// program's raw output), so it is shown as U+FFFD, like every other byte
// that cannot be shown.
std::wstring dialogText(std::string_view text) {
  std::wstring w = wide(text);
  std::replace(w.begin(), w.end(), L'\0', L'\xFFFD');
  return w;
}

CompletionPage completionPage(Completion what) {
  return {dialogText(title), dialogText(completionInstruction(what)),
          dialogText(completionContent(what))};
}

void message(std::string_view text, NoticeIcon icon) {
  const auto messageBox = systemFunction<MessageBoxFunction>(L"user32.dll", "MessageBoxW");
  // Without a message box the run still ends with its standard-error line
  // and exit status.
  if (messageBox == nullptr) return;
  messageBox(nullptr, dialogText(text).c_str(), dialogText(caption).c_str(),
             MB_OK | boxIcon(icon));
}

void message(const Notice& notice) { message(notice.text, notice.icon); }

void completed(Completion what) {
  showCompletion(what, systemFunction<TaskDialogFunction>(L"comctl32.dll", "TaskDialog"));
}

void showCompletion(Completion what, TaskDialogFunction taskDialog) {
  if (taskDialog != nullptr) {
    const CompletionPage page = completionPage(what);
    int pressed = 0;
    const HRESULT result =
        taskDialog(nullptr, nullptr, page.title.c_str(), page.instruction.c_str(),
                   page.content.c_str(), TDCBF_CLOSE_BUTTON, TD_INFORMATION_ICON, &pressed);
    if (SUCCEEDED(result)) return;
  }
  message(completionInstruction(what) + "\n\n" + std::string(completionContent(what)));
}

}  // namespace tavrin
