#include "install/install.h"

#include <windows.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "base/install_commands.h"
#include "base/layout.h"
#include "base/paths.h"
#include "host/files/file_read.h"
#include "host/files/files.h"
#include "host/files/replace_file.h"
#include "host/processes/guards.h"
#include "host/win/handles.h"
#include "host/files/remove.h"
#include "host/processes/runner.h"
#include "host/services/services.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "install/directories.h"
#include "install/payload.h"
#include "install/uninstall_entry.h"

namespace tavrin {
namespace {

constexpr std::string_view webView2Setup = "MicrosoftEdgeWebview2Setup.exe";
constexpr std::string_view signatureFailed = "WireGuard MSI signature verification failed";
constexpr std::string_view firewallFailed = "Tavrin P2P UDP firewall rule could not be installed";

// For the progress shown: writing the tree weighs as much as all the steps
// around it together, the self copy (as large as the tree) two steps; the
// last step, starting the agent, ends the whole.
constexpr std::uint32_t treeWeight = 12, selfCopyWeight = 2, installWeight = 25;

// A system tool's run, said to the person watching for as long as it lasts.
template <class Run>
auto waitedFor(const Progress& progress, std::string_view tool, Run run) {
  progress.wait(waitingForTool(tool));
  auto result = run();
  progress.wait({});
  return result;
}

Status removeWebView2Setup(std::string_view root) {
  Status s = removeEntry(joinPath({root, webView2Setup}));
  if (!s && isNotFound(s.error())) return success();
  return s;
}

// From the file held since the start, never whatever bears its name now.
// An install started from the installed copy itself cannot write over its
// own running image, and has nothing to copy anyway.
Status copySelf(const SelfImage& self, std::string_view root) {
  const std::string target = joinPath({root, layout::setupCopy});
  if (sameFile(self.file.get(), target)) return success();
  return replaceFileFrom(self.file.get(), self.path, target);
}

}  // namespace

Result<Installed> install(std::string_view owner, const SelfImage& self,
                          const Progress& progress) {
  StepMeter meter(progress, installWeight);
  const std::string root = joinPath({getEnv("ProgramFiles"), layout::installDirName});
  if (Status s = waitedFor(progress, "powershell.exe", [&root] { return ensureUIClosed(root); });
      !s)
    return std::move(s).error();
  meter.step();
  const std::string programData = getEnv("ProgramData");
  const std::string data = joinPath({programData, layout::dataDirName});
  const std::string tunnel = joinPath({programData, layout::tunnelDirName});
  const std::string wg = joinPath({root, layout::wireguardMsi});
  const std::string exe = joinPath({root, layout::agentExe});

  Result<UniqueService> manager = connectServiceManager();
  if (!manager) return std::move(manager).error();
  if (Status s = stop(manager->get(), layout::agentService); !s) return std::move(s).error();
  if (Status s = stop(manager->get(), layout::frpService); !s) return std::move(s).error();
  meter.step();

  if (Status s = waitPayloadWritable(
          root, [&progress](std::string_view name) { progress.wait(waitingForFile(name)); });
      !s)
    return std::move(s).error();
  progress.wait({});
  meter.step();
  if (Status s = removeWebView2Setup(root); !s) return std::move(s).error();
  Result<InstallDirectories> dirs = waitedFor(
      progress, "icacls.exe", [&] { return prepareDirectories(root, data, tunnel); });
  if (!dirs) return std::move(dirs).error();
  meter.step();
  if (Status s = extractPayload(root, meter.within(treeWeight)); !s) return std::move(s).error();
  meter.step(treeWeight);

  if (!waitedFor(progress, "powershell.exe", [&wg] { return runPowershell(signatureScript(wg)); }))
    return fail(std::string(signatureFailed));
  meter.step();
  if (Status s = waitedFor(progress, "msiexec.exe",
                           [&wg] { return runSystemTool("msiexec.exe", msiexecArguments(wg)); });
      !s)
    return std::move(s).error();
  meter.step();
  if (!waitedFor(progress, "powershell.exe", [&exe] { return runPowershell(firewallScript(exe)); }))
    return fail(std::string(firewallFailed));
  meter.step();

  if (Status s = deleteService(manager->get(), layout::agentService); !s) return std::move(s).error();
  if (Status s = deleteService(manager->get(), layout::frpService); !s) return std::move(s).error();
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

  // The copy replaces its target by a rename: the install directory's hold
  // ends here. Since its rules were set, nobody but administrators can
  // change it anyway.
  if (Status s = releaseInstallDirectory(*dirs); !s) return std::move(s).error();
  if (Status s = copySelf(self, root); !s) return std::move(s).error();
  meter.step(selfCopyWeight);
  if (Status s = waitedFor(progress, "powershell.exe",
                           [&root] { return runPowershell(shortcutScript(root)); });
      !s)
    return std::move(s).error();
  meter.step();

  Result<UniqueKey> key = openUninstallKey();
  if (!key) return std::move(key).error();
  if (Status s = writeUninstallEntry(key->get(), root); !s) return std::move(s).error();
  meter.step();

  // Nothing from here on acts on the three directories by path, and the
  // agent may write its own as soon as it runs: a rename into a directory
  // opens it for adding entries, which the holds would refuse.
  const Installed installed{dirs->data.existed};
  if (Status s = releaseDirectories(*dirs); !s) return std::move(s).error();
  if (Status s = startService(service->get()); !s) return std::move(s).error();
  return installed;
}

}  // namespace tavrin
