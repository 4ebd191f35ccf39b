#include "removal/uninstall.h"

#include <windows.h>

#include <string>
#include <string_view>

#include "base/install_commands.h"
#include "base/layout.h"
#include "base/paths.h"
#include "host/processes/guards.h"
#include "host/win/handles.h"
#include "host/files/remove.h"
#include "host/processes/runner.h"
#include "host/services/services.h"
#include "host/win/wide.h"
#include "removal/explorer_entry.h"
#include "removal/install_directory.h"

namespace tavrin {
// The environment is read afresh wherever a path is formed from it.
// Its eleven steps weigh one each for the progress shown; the last ends the
// whole.
Status uninstall(bool purge, const Progress& progress) {
  StepMeter meter(progress, 11);
  if (Status s = waitedFor(progress, "powershell.exe", [] {
        return ensureUIClosed(joinPath({getEnv("ProgramFiles"), layout::installDirName}));
      });
      !s)
    return s;
  meter.step();
  if (Status s = removeExplorerNetworkEntry(); !s) return s;
  meter.step();

  Result<UniqueService> manager = connectServiceManager();
  if (!manager) return std::move(manager).error();
  meter.step();

  if (Status s = waitedFor(progress, "powershell.exe",
                           [] { return runPowershell(uninstallFirewallScript); });
      !s)
    return s;
  meter.step();
  if (Status s = deleteService(manager->get(), layout::agentService); !s) return s;
  if (Status s = deleteService(manager->get(), layout::frpService); !s) return s;
  meter.step();

  // WireGuard itself stays installed; only the product's tunnel service goes.
  // Without WireGuard, or without that tunnel, there is nothing to remove.
  (void)waitedFor(progress, "wireguard.exe", [] {
    return run(joinPath({getEnv("ProgramFiles"), "WireGuard", "wireguard.exe"}),
               {"/uninstalltunnelservice", std::string(layout::productName)});
  });
  meter.step();

  if (Status s = removeTree(joinPath({getEnv("ProgramData"), layout::tunnelDirName})); !s) return s;
  meter.step();
  if (purge) {
    if (Status s = removeTree(joinPath({getEnv("ProgramData"), layout::dataDirName})); !s) return s;
  }
  meter.step();

  (void)removeEntry(joinPath({getEnv("ProgramData"), "Microsoft", "Windows", "Start Menu",
                              "Programs", layout::shortcutName}));
  meter.step();
  // A key that cannot go only leaves the entry in the list of installed
  // programs; it is no reason to keep the program's files.
  (void)::RegDeleteKeyW(HKEY_LOCAL_MACHINE, wide(layout::uninstallKey).c_str());
  meter.step();

  return removeInstallDirectory();
}

}  // namespace tavrin
