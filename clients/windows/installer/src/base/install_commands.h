// What install hands to the system tools and writes into the registry:
// pure texts, so that every byte can be checked without running anything.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// icacls grants by SID: (OI)(CI) makes a rule reach every file and
// sub-directory below.
inline constexpr std::string_view systemFullGrant = "*S-1-5-18:(OI)(CI)F";
inline constexpr std::string_view administratorsFullGrant = "*S-1-5-32-544:(OI)(CI)F";
inline constexpr std::string_view usersReadGrant = "*S-1-5-32-545:(OI)(CI)RX";
inline constexpr std::string_view localServiceModifyGrant = "*S-1-5-19:(OI)(CI)M";
inline constexpr std::string_view localServiceReadGrant = "*S-1-5-19:(OI)(CI)RX";

// Drops the rules `path` inherits and gives LocalSystem and Administrators
// full control, followed by `further` grants.
std::vector<std::string> aclArguments(std::string_view path,
                                      std::initializer_list<std::string_view> further);

// Adds read and execute for LocalService, which runs the FRP service.
std::vector<std::string> serviceReadArguments(std::string_view root);

// Exits 1 while a client runs from `root`\Tavrin.exe; a process of that
// name elsewhere does not count.
std::string clientCheckScript(std::string_view root);

// Exits 1 unless the package at `wg` carries a valid signature of
// WireGuard LLC.
std::string signatureScript(std::string_view wg);

std::vector<std::string> msiexecArguments(std::string_view wg);

// Replaces the inbound UDP rule for the agent's executable `exe`.
std::string firewallScript(std::string_view exe);

// Removes the firewall rule. Silences only the lookup, so that a missing rule
// is no error while a rule that cannot be removed is. The lookup's silenced
// error still leaves the pipeline failed, and -Command exits 1 when its last
// statement failed: the explicit exit makes a missing rule (an uninstall run
// again) succeed, while a failed removal stops the script before it.
extern const std::string_view uninstallFirewallScript;

// Writes the all-users Start-menu shortcut to the client in `root`.
std::string shortcutScript(std::string_view root);

struct RegistryValue {
  std::string_view name;
  std::string data;
};

// The values of the uninstall entry for an installation in `root`.
std::vector<RegistryValue> uninstallValues(std::string_view root);

// The command Windows' list of installed programs runs to remove the
// installation in `root`: its installed setup copy, with purge.
std::string uninstallCommand(std::string_view root);

}  // namespace tavrin
