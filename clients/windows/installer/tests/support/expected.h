// What the tests expect the program to show and to run, written out from
// the product's own definitions, independently of the program's constants.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tavrin::test {

// How long a test waits for a program or a dialog before it fails: a safety
// net so that nothing waits forever, not a measurement.
inline constexpr std::chrono::seconds patience{30};

inline constexpr std::string_view boxCaption = "Tavrin 安装程序";
inline constexpr std::string_view completionTitle = "Tavrin · 安装向导";
inline constexpr std::string_view installedInstruction = "Tavrin 0.3.18 已安装";
// After an update, which kept the device's identity of before.
inline constexpr std::string_view installedContent =
    "✓ Windows 原生客户端已就绪\n✓ 后台组网服务已启动\n✓ 原有设备身份与登录信息已保留\n\n"
    "请从开始菜单打开 Tavrin，查看连接状态。\n后台将按原设置尝试恢复连接。";
// After a first install: no identity or connection of before.
inline constexpr std::string_view firstInstalledContent =
    "✓ Windows 原生客户端已就绪\n✓ 后台组网服务已启动\n\n"
    "请从开始菜单打开 Tavrin，查看连接状态。";
inline constexpr std::string_view removedInstruction = "Tavrin 已卸载";
inline constexpr std::string_view removedContent = "客户端和后台服务已移除。\n你可以关闭此窗口。";
inline constexpr std::string_view failurePrefix = "安装失败：";
inline constexpr std::string_view uninstallFailurePrefix = "卸载失败：";

// The window shown while an install or uninstall runs.
inline constexpr std::string_view progressTitle = "Tavrin";
inline constexpr std::string_view installingLine = "正在安装 Tavrin…";
inline constexpr std::string_view uninstallingLine = "正在卸载 Tavrin…";
// Under it, until a wait has lasted three seconds and is named instead.
inline constexpr std::string_view pleaseWaitLine = "请稍候…";
inline std::string waitingForToolLine(std::string_view tool) {
  return "正在等待 " + std::string(tool) + " 完成…";
}
inline std::string waitingForFileLine(std::string_view file) {
  return "正在等待占用 " + std::string(file) + " 的进程退出…";
}

// The answer to a setup started while another runs: MSI's status for it.
inline constexpr unsigned long anotherSetupStatus = 1618;
inline constexpr std::string_view anotherSetupBox = "另一个 Tavrin 安装程序正在运行，请等它结束后再试。";
inline constexpr std::string_view anotherSetupLine = "another Tavrin setup is running\n";

// The running-client check, given the desktop client's path as it stands
// between the script's single quotes (every ' already doubled).
inline std::string clientCheckScript(std::string_view quotedClient) {
  return "$taskGui=Get-Process -Name Tavrin -ErrorAction SilentlyContinue | Where-Object { "
         "$_.Path -eq '" +
         std::string(quotedClient) + "' }; if($null -ne $taskGui){exit 1}; exit 0";
}

}  // namespace tavrin::test
