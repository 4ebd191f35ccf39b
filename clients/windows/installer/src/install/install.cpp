#include "install/install.h"

#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/install_commands.h"
#include "base/layout.h"
#include "base/paths.h"
#include "host/files/file_read.h"
#include "host/files/files.h"
#include "host/processes/guards.h"
#include "host/win/background.h"
#include "host/win/handles.h"
#include "host/files/remove.h"
#include "host/processes/runner.h"
#include "host/services/services.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "install/directories.h"
#include "install/payload.h"
#include "install/setup_copy.h"
#include "install/uninstall_entry.h"

namespace tavrin {
namespace {

constexpr std::string_view webView2Setup = "MicrosoftEdgeWebview2Setup.exe";
constexpr std::string_view signatureFailed = "WireGuard MSI signature verification failed";
constexpr std::string_view firewallFailed = "Tavrin P2P UDP firewall rule could not be installed";
constexpr std::string_view installerBusy =
    "Windows Installer is busy with another installation; run setup again once it has finished";


// For the progress shown: writing the tree weighs as much as all the steps
// around it together, the self copy (as large as the tree) two steps; the
// last two, the shortcut and the agent's start, run side by side and end
// the whole.
constexpr std::uint32_t treeWeight = 12, selfCopyWeight = 2, installWeight = 25;

Status removeWebView2Setup(std::string_view root) {
  Status s = removeEntry(joinPath({root, webView2Setup}));
  if (!s && isNotFound(s.error())) return success();
  return s;
}

// An install started from the installed copy itself cannot write over its
// own running image, and has nothing to copy anyway.
bool runsFromSetupCopy(const SelfImage& self, std::string_view root) {
  return sameFile(self.file.get(), joinPath({root, layout::setupCopy}));
}

// Where the install stands with the product's services, for what a failure
// may do about them.
enum class ServicesStage {
  untouched,  // not yet stopped
  stopped,    // stopped, registered as before
  replacing,  // between the first deletion and the last creation
  replaced,   // registered anew, the agent not yet started
  starting,   // the agent's start is the step under way
  started,    // the agent runs; the shortcut's step had not ended
};

struct ServicesAtFailure {
  ServicesStage stage = ServicesStage::untouched;
  bool agentWasRunning = false;
};

bool isRunning(const Result<std::optional<std::uint32_t>>& state) {
  return state && *state &&
         (**state == SERVICE_RUNNING || **state == SERVICE_START_PENDING);
}

// The tree written, and its WireGuard package checked while the rest of the
// tree is written: the check needs the package alone, which is written
// first. Both have ended on return; a failure to write comes before the
// check's, as its step comes first. The package is installed only later,
// with every file in place.
Status writeFilesAndCheckPackage(std::string_view root, const std::string& wg, const SelfImage& self,
                                 const Progress& progress, StepMeter& meter) {
  const UniqueHandle packageWritten(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!packageWritten) return lastError();
  const FirstFile first{layout::wireguardMsi, [&packageWritten] { ::SetEvent(packageWritten.get()); }};
  Background<Status> files([&] {
    return extractPayload(root, self.file.get(), meter.within(treeWeight), first);
  });
  // The package comes first: without it, writing has already failed.
  const HANDLE either[] = {packageWritten.get(), files.ended()};
  const bool package = files.ended() == nullptr
                           ? ::WaitForSingleObject(packageWritten.get(), 0) == WAIT_OBJECT_0
                           : ::WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0;
  if (!package) return files.outcome();
  const Status checked = waitedFor(progress, "powershell.exe",
                                   [&wg] { return runPowershell(signatureScript(wg)); });
  if (const Status& written = files.outcome(); !written) return written;
  meter.step(treeWeight);
  if (!checked) return insteadOf(std::string(signatureFailed), checked.error());
  meter.step();
  return success();
}

// The uninstall entry, then the agent's start, as the last steps; the
// directories' holds end between them.
Result<Installed> registerAndStart(std::string_view root, InstallDirectories& dirs, SC_HANDLE service,
                                   ServicesAtFailure& services, std::vector<std::string>& notes,
                                   StepMeter& meter) {
  Result<UniqueKey> key = openUninstallKey();
  if (!key) return std::move(key).error();
  if (Status s = writeUninstallEntry(key->get(), root, notes); !s) return std::move(s).error();
  meter.step();

  // Nothing from here on acts on the three directories by path, and the
  // agent may write its own as soon as it runs: a rename into a directory
  // opens it for adding entries, which the holds would refuse.
  const Installed installed{dirs.data.existed};
  if (Status s = releaseDirectories(dirs); !s) return std::move(s).error();
  services.stage = ServicesStage::starting;
  if (Status s = startService(service); !s) return std::move(s).error();
  services.stage = ServicesStage::started;
  return installed;
}

// The steps of an install, in their order; `services` follows how far
// they came with the services. The directories' holds end when it returns.
Result<Installed> installSteps(std::string_view owner, const SelfImage& self, const Progress& progress,
                               ServicesAtFailure& services, std::vector<std::string>& notes) {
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
  services.agentWasRunning = isRunning(serviceState(manager->get(), layout::agentService));
  if (Status s = stop(manager->get(), layout::agentService); !s) return std::move(s).error();
  services.stage = ServicesStage::stopped;
  if (Status s = stop(manager->get(), layout::frpService); !s) return std::move(s).error();
  meter.step();

  const bool fromSetupCopy = runsFromSetupCopy(self, root);
  if (Status s = waitPayloadWritable(
          root, !fromSetupCopy,
          [&progress](std::string_view name) { progress.wait(waitingForFile(name)); });
      !s)
    return std::move(s).error();
  progress.wait({});
  meter.step();
  if (Status s = removeWebView2Setup(root); !s) return std::move(s).error();
  Result<InstallDirectories> dirs = waitedFor(
      progress, "icacls.exe", [&] { return prepareDirectories(root, data, tunnel); });
  if (!dirs) return std::move(dirs).error();
  for (std::string& note : movedAsideNotes(*dirs)) notes.push_back(std::move(note));
  meter.step();
  if (Status s = writeFilesAndCheckPackage(root, wg, self, progress, meter); !s) return std::move(s).error();
  const std::unique_ptr<SetupCopy> copy =
      fromSetupCopy ? std::make_unique<SetupCopy>() : startSetupCopy(self, root);
  if (Status s = waitedFor(progress, "msiexec.exe",
                           [&wg] { return runSystemTool("msiexec.exe", msiexecArguments(wg)); });
      !s) {
    if (exitStatusOf(s.error()) != ERROR_INSTALL_ALREADY_RUNNING) return std::move(s).error();
    Error busy = insteadOf(std::string(installerBusy), std::move(s).error());
    busy.code = ERROR_INSTALL_ALREADY_RUNNING;
    return busy;
  }
  meter.step();
  if (Status s = waitedFor(progress, "powershell.exe",
                           [&exe] { return runPowershell(firewallScript(exe)); });
      !s) {
    return insteadOf(std::string(firewallFailed), std::move(s).error());
  }
  meter.step();

  services.stage = ServicesStage::replacing;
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
  services.stage = ServicesStage::replaced;
  meter.step();

  // The copy replaces its target by a rename: the install directory's hold
  // ends here. Since its rules were set, nobody but administrators can
  // change it anyway.
  if (Status s = releaseInstallDirectory(*dirs); !s) return std::move(s).error();
  if (Status s = finishSetupCopy(*copy); !s) return std::move(s).error();
  meter.step(selfCopyWeight);
  // The shortcut needs nothing that follows it: it is made while the
  // uninstall entry is written and the agent starts, a start that waits for
  // the agent's process. Its failure is still the one returned first.
  Background<Status> shortcut([&progress, &root] {
    return waitedFor(progress, "powershell.exe", [&root] { return runPowershell(shortcutScript(root)); });
  });
  Result<Installed> registered =
      registerAndStart(root, *dirs, service->get(), services, notes, meter);
  if (Status& s = shortcut.outcome(); !s) return std::move(s).error();
  return registered;
}

// After a failure, the device stays connected wherever it can: an agent
// that ran before the run runs again, as registered now. Between the
// deletion and the creation of the services nothing is started, and the
// FRP service stays stopped as after any install. The note says which.
std::optional<std::string> afterFailure(const ServicesAtFailure& services) {
  const std::string notStarted = "agent: not started again: ";
  switch (services.stage) {
    case ServicesStage::untouched:
      return std::nullopt;
    case ServicesStage::replacing:
      return notStarted + "the failure came while its service was registered anew";
    case ServicesStage::starting:
      return notStarted + "starting it was the step that failed";
    case ServicesStage::started:
      return "agent: started while the shortcut was made";
    case ServicesStage::stopped:
    case ServicesStage::replaced:
      break;
  }
  if (!services.agentWasRunning) return notStarted + "it was not running before this run";
  Result<UniqueService> manager = connectServiceManager();
  if (!manager) return notStarted + manager.error().text;
  const Result<bool> started = startIfPresent(manager->get(), layout::agentService);
  if (!started) return notStarted + started.error().text;
  if (!*started) return notStarted + "its service no longer exists";
  return "agent: started again";
}

}  // namespace

Result<Installed> install(std::string_view owner, const SelfImage& self,
                          std::vector<std::string>& notes, const Progress& progress) {
  ServicesAtFailure services;
  Result<Installed> outcome = installSteps(owner, self, progress, services, notes);
  if (!outcome) {
    if (std::optional<std::string> note = afterFailure(services)) notes.push_back(std::move(*note));
  }
  return outcome;
}

}  // namespace tavrin
