/*
 * Compares, character for character, the argument lists and PowerShell scripts that the installer
 * builds, and the values of its uninstall entry. The script tests run with a plain directory and
 * with one that holds both kinds of apostrophe. Scripts must double these characters, while
 * argument lists and registry data must keep them as they are.
 */
#include "base/install_commands.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using Args = std::vector<std::string>;

const std::string root = "C:\\Program Files\\Tavrin";
// An ASCII apostrophe and U+2019: PowerShell ends a single-quoted string at
// either, so each must arrive doubled.
const std::string quoted = "C:\\O'Neil\xE2\x80\x99s Apps\\Tavrin";
// E2 80 99 is U+2019 in UTF-8. The last escape ends before the s only because s is no hex digit; a
// letter from a to f there would be read into it.
const std::string quotedInScript = "C:\\O''Neil\xE2\x80\x99\xE2\x80\x99s Apps\\Tavrin";

TEST(InstallCommands, IcaclsArguments) {
  // /inheritance:r drops inherited entries and /grant:r replaces earlier grants to the same SID,
  // so access comes down to the listed ones: LocalSystem and Administrators in full, then the
  // extra grants in the order given. SIDs work on a Windows of any language, where group names
  // differ. (OI)(CI) passes a grant on to files and folders below.
  EXPECT_EQ(aclArguments(root, {usersReadGrant}),
            (Args{root, "/inheritance:r", "/grant:r", "*S-1-5-18:(OI)(CI)F",
                  "*S-1-5-32-544:(OI)(CI)F", "*S-1-5-32-545:(OI)(CI)RX"}));
  EXPECT_EQ(aclArguments("C:\\ProgramData\\Tavrin", {}),
            (Args{"C:\\ProgramData\\Tavrin", "/inheritance:r", "/grant:r",
                  "*S-1-5-18:(OI)(CI)F", "*S-1-5-32-544:(OI)(CI)F"}));
  EXPECT_EQ(aclArguments("C:\\ProgramData\\TavrinTunnel", {localServiceModifyGrant}),
            (Args{"C:\\ProgramData\\TavrinTunnel", "/inheritance:r", "/grant:r",
                  "*S-1-5-18:(OI)(CI)F", "*S-1-5-32-544:(OI)(CI)F", "*S-1-5-19:(OI)(CI)M"}));
  // Plain /grant, without /inheritance:r, adds LocalService to the entries already there instead
  // of replacing them.
  EXPECT_EQ(serviceReadArguments(root), (Args{root, "/grant", "*S-1-5-19:(OI)(CI)RX"}));
  // Arguments travel as separate elements: quotes in a path stay as they are.
  EXPECT_EQ(aclArguments(quoted, {})[0], quoted);
}

TEST(InstallCommands, MsiexecArguments) {
  // /qn shows no windows and /norestart keeps msiexec from restarting the machine by itself.
  EXPECT_EQ(msiexecArguments(root + "\\wireguard-amd64-1.1.1.msi"),
            (Args{"/i", root + "\\wireguard-amd64-1.1.1.msi", "/qn", "/norestart",
                  "DO_NOT_LAUNCH=1"}));
}

TEST(InstallCommands, ClientCheckScript) {
  const std::pair<std::string, std::string> cases[] = {
      {root, root},
      {quoted, quotedInScript},
  };
  for (const auto& [dir, inScript] : cases) {
    // Exit 1 means that the client of this very directory is running; a Tavrin process started
    // from another path does not count. With no such process, SilentlyContinue leaves the variable
    // null and the script exits 0.
    EXPECT_EQ(clientCheckScript(dir),
              "$taskGui=Get-Process -Name Tavrin -ErrorAction SilentlyContinue | Where-Object { "
              "$_.Path -eq '" +
                  inScript + "\\Tavrin.exe' }; if($null -ne $taskGui){exit 1}; exit 0");
  }
}

TEST(InstallCommands, SignatureScript) {
  const std::pair<std::string, std::string> cases[] = {
      {root, root},
      {quoted, quotedInScript},
  };
  for (const auto& [dir, inScript] : cases) {
    // -LiteralPath keeps characters such as [ in the path from acting as wildcards.
    EXPECT_EQ(signatureScript(dir + "\\wireguard-amd64-1.1.1.msi"),
              "$s=Get-AuthenticodeSignature -LiteralPath '" + inScript +
                  "\\wireguard-amd64-1.1.1.msi'; if($s.Status -ne 'Valid' -or "
                  "$s.SignerCertificate.Subject -notmatch 'O=WireGuard LLC'){exit 1}");
  }
}

TEST(InstallCommands, FirewallScript) {
  const std::pair<std::string, std::string> cases[] = {
      {root, root},
      {quoted, quotedInScript},
  };
  for (const auto& [dir, inScript] : cases) {
    // The old rule goes first, so installing again does not pile up rules of the same name. A
    // missing rule is passed over, while a failure to create the new one stops the script.
    EXPECT_EQ(firewallScript(dir + "\\TavrinAgent.exe"),
              "$ErrorActionPreference='Stop'; Get-NetFirewallRule -Name 'Tavrin-P2P-UDP' "
              "-ErrorAction SilentlyContinue | Remove-NetFirewallRule; New-NetFirewallRule -Name "
              "'Tavrin-P2P-UDP' -DisplayName 'Tavrin authenticated P2P UDP' -Direction Inbound "
              "-Action Allow -Protocol UDP -Program '" +
                  inScript +
                  "\\TavrinAgent.exe' -Profile Any -EdgeTraversalPolicy Block -ErrorAction Stop | "
                  "Out-Null");
  }
}

TEST(InstallCommands, ShortcutScript) {
  const std::pair<std::string, std::string> cases[] = {
      {root, root},
      {quoted, quotedInScript},
  };
  for (const auto& [dir, inScript] : cases) {
    // The directory goes into two quoted strings, the target and the working directory, so the
    // doubling must happen in both.
    EXPECT_EQ(shortcutScript(dir),
              "$s=(New-Object -ComObject WScript.Shell).CreateShortcut([Environment]::"
              "GetFolderPath('CommonPrograms')+'\\Tavrin.lnk');$s.TargetPath='" +
                  inScript + "\\Tavrin.exe';$s.WorkingDirectory='" + inScript + "';$s.Save()");
  }
}

TEST(InstallCommands, UninstallFirewallScript) {
  EXPECT_EQ(uninstallFirewallScript,
            "$ErrorActionPreference='Stop'; Get-NetFirewallRule -Name 'Tavrin-P2P-UDP' "
            "-ErrorAction SilentlyContinue | Remove-NetFirewallRule -ErrorAction Stop; exit 0");
}

TEST(InstallCommands, UninstallValues) {
  const std::vector<RegistryValue> values = uninstallValues(quoted);
  std::vector<std::pair<std::string, std::string>> got;
  for (const RegistryValue& v : values) got.emplace_back(v.name, v.data);
  // Comparing vectors checks the order too. UninstallString has the program in double quotes,
  // because its path may contain spaces and the options follow it.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"DisplayName", "Tavrin"},
                     {"DisplayVersion", "0.3.18"},
                     {"Publisher", "Tavrin"},
                     {"InstallLocation", quoted},
                     {"DisplayIcon", quoted + "\\Tavrin.exe,0"},
                     {"UninstallString", "\"" + quoted + "\\Tavrin-Setup.exe\" --uninstall --purge"},
                 }));
}

}  // namespace
}  // namespace tavrin
