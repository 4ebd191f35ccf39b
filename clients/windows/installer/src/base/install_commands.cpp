/*
 * Puts together argument lists, PowerShell scripts and registry values as text and runs none of
 * them. Paths placed in a script stand between single quotes and pass through powershellLiteral
 * first; paths in argument lists are separate elements and are left as given.
 */
#include "base/install_commands.h"

#include "base/layout.h"
#include "base/paths.h"
#include "base/quote.h"

namespace tavrin {

std::vector<std::string> aclArguments(std::string_view path,
                                      std::initializer_list<std::string_view> further) {
  // Inheritance is dropped and the two full grants are made in one call, so the path is not left
  // without them in between. The further grants follow the same "/grant:r", which replaces earlier
  // explicit grants to those SIDs.
  std::vector<std::string> args{std::string(path), "/inheritance:r", "/grant:r",
                                std::string(systemFullGrant), std::string(administratorsFullGrant)};
  args.insert(args.end(), further.begin(), further.end());
  return args;
}

std::vector<std::string> serviceReadArguments(std::string_view root) {
  return {std::string(root), "/grant", std::string(localServiceReadGrant)};
}

std::string clientCheckScript(std::string_view root) {
  // Get-Process takes the name without ".exe". With $null on the left, the comparison gives a
  // single answer even when several clients were found; on the right it would filter the list.
  return "$taskGui=Get-Process -Name Tavrin -ErrorAction SilentlyContinue | "
         "Where-Object { $_.Path -eq '" +
         powershellLiteral(joinPath({root, layout::clientExe})) +
         "' }; if($null -ne $taskGui){exit 1}; exit 0";
}

std::string signatureScript(std::string_view wg) {
  // -LiteralPath keeps brackets in the path from being read as wildcards.
  return "$s=Get-AuthenticodeSignature -LiteralPath '" + powershellLiteral(wg) +
         "'; if($s.Status -ne 'Valid' -or $s.SignerCertificate.Subject -notmatch 'O=WireGuard "
         "LLC'){exit 1}";
}

std::vector<std::string> msiexecArguments(std::string_view wg) {
  // With "/qn" nobody can be asked about a restart, so "/norestart" holds it back.
  return {"/i", std::string(wg), "/qn", "/norestart", "DO_NOT_LAUNCH=1"};
}

std::string firewallScript(std::string_view exe) {
  // The old rule goes first because a second one of the same name would be refused. A missing rule
  // is silenced, as on a first install, while a failure to create the new one ends the script.
  return "$ErrorActionPreference='Stop'; Get-NetFirewallRule -Name 'Tavrin-P2P-UDP' -ErrorAction "
         "SilentlyContinue | Remove-NetFirewallRule; New-NetFirewallRule -Name 'Tavrin-P2P-UDP' "
         "-DisplayName 'Tavrin authenticated P2P UDP' -Direction Inbound -Action Allow -Protocol "
         "UDP -Program '" +
         powershellLiteral(exe) +
         "' -Profile Any -EdgeTraversalPolicy Block -ErrorAction Stop | Out-Null";
}

const std::string_view uninstallFirewallScript =
    "$ErrorActionPreference='Stop'; Get-NetFirewallRule -Name 'Tavrin-P2P-UDP' "
    "-ErrorAction SilentlyContinue | Remove-NetFirewallRule -ErrorAction Stop; exit 0";

std::string shortcutScript(std::string_view root) {
  return "$s=(New-Object -ComObject WScript.Shell).CreateShortcut([Environment]::GetFolderPath("
         "'CommonPrograms')+'\\Tavrin.lnk');$s.TargetPath='" +
         powershellLiteral(joinPath({root, layout::clientExe})) + "';$s.WorkingDirectory='" +
         powershellLiteral(root) + "';$s.Save()";
}

std::string uninstallCommand(std::string_view root) {
  std::string command = "\"";
  // The executable's path is quoted because the root may contain spaces, as in "C:\Program Files";
  // the options stay outside the quotes.
  command.append(joinPath({root, layout::setupCopy})).append("\" --uninstall --purge");
  return command;
}

// Each name is a view of a literal, so it stays valid after the return, while the data is owned.
// The ",0" on the icon picks the executable's first icon.
std::vector<RegistryValue> uninstallValues(std::string_view root) {
  return {
      {"DisplayName", std::string(layout::productName)},
      {"DisplayVersion", std::string(layout::productVersion)},
      {"Publisher", std::string(layout::productName)},
      {"InstallLocation", std::string(root)},
      {"DisplayIcon", joinPath({root, layout::clientExe}) + ",0"},
      {"UninstallString", uninstallCommand(root)},
  };
}

}  // namespace tavrin
