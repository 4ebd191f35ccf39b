#include "install/install.h"

#include <windows.h>

#include <chrono>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "base/directory_security.h"
#include "base/install_commands.h"
#include "base/layout.h"
#include "base/paths.h"
#include "host/files/entries.h"
#include "host/files/file_read.h"
#include "host/files/files.h"
#include "host/processes/guards.h"
#include "host/win/handles.h"
#include "host/files/remove.h"
#include "host/processes/runner.h"
#include "host/security/secure_directory.h"
#include "host/services/services.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "install/payload.h"

namespace tavrin {
namespace {

constexpr std::string_view webView2Setup = "MicrosoftEdgeWebview2Setup.exe";
constexpr std::string_view signatureFailed = "WireGuard MSI signature verification failed";
constexpr std::string_view firewallFailed = "Tavrin P2P UDP firewall rule could not be installed";

// For the progress shown: writing the tree weighs as much as all the steps
// around it together, the self copy (as large as the tree) two steps; the
// last step, starting the agent, ends the whole.
constexpr std::uint32_t treeWeight = 12, selfCopyWeight = 2, installWeight = 25;

Status acl(std::string_view path, std::initializer_list<std::string_view> grants) {
  return runSystemTool("icacls.exe", aclArguments(path, grants));
}

Status removeWebView2Setup(std::string_view root) {
  Status s = removeEntry(joinPath({root, webView2Setup}));
  if (!s && isNotFound(s.error())) return success();
  return s;
}

// The three directories, each held from the moment it exists until the agent
// is started (see holdDirectory): none can be renamed, deleted or turned into a
// link while its rules are set and it is filled.
struct Directories {
  UniqueFile root, data, tunnel;
};

// Any local user may make folders under the program-data folder before an
// install: the data or tunnel directory itself, entries inside it (files,
// folders, links) or a junction in its place, any of them denying
// administrators everything. So a missing one is created with its final
// security, and an existing one (never a link) is taken over through the
// handle that holds it.
Result<UniqueFile> createProtectedDirectory(std::string_view path, std::string_view sddl) {
  if (Status s = createDirectories(directoryPart(path)); !s) return std::move(s).error();
  Result<SecuredDirectory> dir = secureDirectory(path, sddl);
  if (!dir) return std::move(dir).error();
  return std::move(dir->hold);
}

Result<Directories> createInstallDirectories(std::string_view root, std::string_view data,
                                             std::string_view tunnel) {
  Directories dirs;
  if (Status s = enableTakeOverPrivileges(); !s) return std::move(s).error();
  if (Status s = createDirectories(root); !s) return std::move(s).error();
  Result<UniqueFile> held = holdDirectory(root);
  if (!held) return std::move(held).error();
  dirs.root = std::move(*held);
  held = createProtectedDirectory(data, dataDirectorySecurity());
  if (!held) return std::move(held).error();
  dirs.data = std::move(*held);
  held = createProtectedDirectory(tunnel, tunnelDirectorySecurity());
  if (!held) return std::move(held).error();
  dirs.tunnel = std::move(*held);
  return dirs;
}

// The data and tunnel directories already carry these rules (and nothing
// wider) from their creation or take-over; the runs keep them so.
Status setAccessRules(std::string_view root, std::string_view data, std::string_view tunnel) {
  if (Status s = acl(root, {usersReadGrant}); !s) return s;
  if (Status s = acl(data, {}); !s) return s;
  if (Status s = acl(tunnel, {localServiceModifyGrant}); !s) return s;
  return runSystemTool("icacls.exe", serviceReadArguments(root));
}

// The rules were set by path while the directories were held; each held
// directory must still be a plain directory, no link.
Status checkDirectories(const Directories& dirs, std::string_view root, std::string_view data,
                        std::string_view tunnel) {
  if (Status s = checkHeldDirectory(dirs.root.get(), root); !s) return s;
  if (Status s = checkHeldDirectory(dirs.data.get(), data); !s) return s;
  return checkHeldDirectory(dirs.tunnel.get(), tunnel);
}

// An install started from the installed copy itself cannot write over its
// own running image, and has nothing to copy anyway.
Status copySelf(std::string_view root) {
  Result<std::string> self = selfPath();
  if (!self) return std::move(self).error();
  const std::string target = joinPath({root, layout::setupCopy});
  if (sameFile(*self, target)) return success();
  // Written from a read-only view of the file: the program is over a
  // hundred megabytes, and none of it needs to be on the heap.
  Result<MappedFile> bytes = mapWholeFile(*self);
  if (!bytes) return std::move(bytes).error();
  return writeWholeFile(target, bytes->bytes());
}

Result<UniqueKey> openUninstallKey() {
  UniqueKey key;
  const LSTATUS rc =
      ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(layout::uninstallKey).c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.put(), nullptr);
  if (rc != ERROR_SUCCESS) return windowsError(static_cast<std::uint32_t>(rc));
  return key;
}

Status writeUninstallValues(HKEY key, std::string_view root) {
  for (const RegistryValue& value : uninstallValues(root)) {
    const std::wstring data = wide(value.data);
    const LSTATUS rc = ::RegSetValueExW(
        key, wide(value.name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) return windowsError(static_cast<std::uint32_t>(rc));
  }
  return success();
}

}  // namespace

Status install(std::string_view owner, const Progress& progress) {
  StepMeter meter(progress, installWeight);
  const std::string root = joinPath({getEnv("ProgramFiles"), layout::installDirName});
  if (Status s = ensureUIClosed(root); !s) return s;
  meter.step();
  const std::string programData = getEnv("ProgramData");
  const std::string data = joinPath({programData, layout::dataDirName});
  const std::string tunnel = joinPath({programData, layout::tunnelDirName});
  const std::string wg = joinPath({root, layout::wireguardMsi});
  const std::string exe = joinPath({root, layout::agentExe});

  Result<UniqueService> manager = connectServiceManager();
  if (!manager) return std::move(manager).error();
  if (Status s = stop(manager->get(), layout::agentService); !s) return s;
  if (Status s = stop(manager->get(), layout::frpService); !s) return s;
  meter.step();

  if (Status s = waitPayloadWritable(root); !s) return s;
  meter.step();
  if (Status s = removeWebView2Setup(root); !s) return s;
  Result<Directories> dirs = createInstallDirectories(root, data, tunnel);
  if (!dirs) return std::move(dirs).error();
  if (Status s = setAccessRules(root, data, tunnel); !s) return s;
  if (Status s = checkDirectories(*dirs, root, data, tunnel); !s) return s;
  meter.step();
  if (Status s = extractPayload(root, meter.within(treeWeight)); !s) return s;
  meter.step(treeWeight);

  if (!runPowershell(signatureScript(wg))) return fail(std::string(signatureFailed));
  meter.step();
  if (Status s = runSystemTool("msiexec.exe", msiexecArguments(wg)); !s) return s;
  meter.step();
  if (!runPowershell(firewallScript(exe))) return fail(std::string(firewallFailed));
  meter.step();

  if (Status s = deleteService(manager->get(), layout::agentService); !s) return s;
  if (Status s = deleteService(manager->get(), layout::frpService); !s) return s;
  Result<UniqueService> service = createService(manager->get(), layout::agentService, exe,
                                                {"-owner-sid", std::string(owner)},
                                                agentServiceDefinition);
  if (!service) return std::move(service).error();
  // Without them the agent still runs; Windows just would not restart it.
  static_cast<void>(setFailureActions(service->get(), agentFailureActions));
  // Install never starts the FRP service: its handle goes at once.
  if (Result<UniqueService> frp = createService(manager->get(), layout::frpService, exe,
                                                {"-frp-service"}, frpServiceDefinition);
      !frp) {
    return std::move(frp).error();
  }
  meter.step();

  if (Status s = copySelf(root); !s) return s;
  meter.step(selfCopyWeight);
  if (Status s = runPowershell(shortcutScript(root)); !s) return s;
  meter.step();

  Result<UniqueKey> key = openUninstallKey();
  if (!key) return std::move(key).error();
  if (Status s = writeUninstallValues(key->get(), root); !s) return s;
  meter.step();

  // Nothing from here on acts on the three directories by path, and the
  // agent may write its own as soon as it runs: a rename into a directory
  // opens it for adding entries, which the holds would refuse.
  *dirs = Directories{};
  return startService(service->get());
}

}  // namespace tavrin
