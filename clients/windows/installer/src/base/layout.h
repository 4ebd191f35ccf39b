// The names and places that install and uninstall share: constants of the
// build.
#pragma once

#include <string_view>

namespace tavrin::layout {

inline constexpr std::string_view productName = "Tavrin";
inline constexpr std::string_view productVersion = "0.3.18";

inline constexpr std::string_view installDirName = "Tavrin";       // under ProgramFiles
inline constexpr std::string_view dataDirName = "Tavrin";          // under ProgramData
inline constexpr std::string_view tunnelDirName = "TavrinTunnel";  // under ProgramData

inline constexpr std::string_view agentService = "TavrinAgent";
inline constexpr std::string_view frpService = "TavrinFrp";

inline constexpr std::string_view clientExe = "Tavrin.exe";
inline constexpr std::string_view agentExe = "TavrinAgent.exe";
inline constexpr std::string_view frpExe = "frpc.exe";
inline constexpr std::string_view wireguardMsi = "wireguard-amd64-1.1.1.msi";
inline constexpr std::string_view setupCopy = "Tavrin-Setup.exe";
inline constexpr std::string_view shortcutName = "Tavrin.lnk";
inline constexpr std::string_view firewallRule = "Tavrin-P2P-UDP";
inline constexpr std::string_view uninstallKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavrin";
// The source of the product's events in the Application event log, and its
// registration under HKEY_LOCAL_MACHINE.
inline constexpr std::string_view eventSource = "Tavrin";
inline constexpr std::string_view eventSourceKey =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Tavrin";

}  // namespace tavrin::layout
