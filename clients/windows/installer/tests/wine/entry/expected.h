// What the entry tests expect to see, written out independently of the
// program's own constants.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>

#include "host/wide.h"
#include "portable/usage_listing.h"

namespace tavrin::test {

// A safety net so that no test waits forever on a program or a dialog;
// nothing here measures time.
inline constexpr std::chrono::seconds patience{30};

inline constexpr std::string_view boxCaption = "Tavrin 安装程序";
inline constexpr std::string_view completionTitle = "Tavrin · 安装向导";
inline constexpr std::string_view installedInstruction = "Tavrin 0.3.18 已安装";
inline constexpr std::string_view installedContent =
    "✓ Windows 原生客户端已就绪\n✓ 后台组网服务已启动\n✓ 原有设备身份与登录信息已保留\n\n"
    "请从开始菜单打开 Tavrin，查看连接状态。\n后台将按原设置尝试恢复连接。";
inline constexpr std::string_view removedInstruction = "Tavrin 已卸载";
inline constexpr std::string_view removedContent = "客户端和后台服务已移除。\n你可以关闭此窗口。";
inline constexpr std::string_view failurePrefix = "安装失败：";

// The system's own message for a Windows error code (Wine's texts differ
// from Windows', so they are never written out).
inline std::string systemMessage(DWORD code) {
  wchar_t buffer[512];
  const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                   buffer, ARRAYSIZE(buffer), nullptr);
  std::wstring_view text(buffer, n);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n')) text.remove_suffix(1);
  return narrow(text);
}

}  // namespace tavrin::test
