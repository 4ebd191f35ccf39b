// The machine as the lifecycle tests see it: what an installation consists
// of, read back from the real services, registry and files, and put back to
// nothing afterwards.
#pragma once

#include <windows.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/fake_tool.h"
#include "support/machine.h"
#include "support/pending_renames.h"
#include "support/services.h"
#include "support/process.h"

namespace tavrin::test {

// Where the product lives on this machine, from this process's environment.
struct Places {
  std::filesystem::path programFiles, root, data, tunnel, shortcut, wireguard;
};
Places places();

// What of an installation is present.
struct State {
  bool agent = false;              // service TavrinAgent registered
  bool frp = false;                // service TavrinFrp registered
  bool root = false;               // install directory
  bool tunnel = false;             // tunnel directory
  bool data = false;               // data directory
  bool shortcut = false;           // Start-menu shortcut file
  bool uninstallKey = false;       // entry in the list of installed programs
  bool explorerClass = false;      // Explorer entry: class key
  bool explorerNamespace = false;  // Explorer entry: namespace key
  bool wireguard = false;          // WireGuard's program installed

  bool operator==(const State&) const = default;
};
void PrintTo(const State& state, std::ostream* out);

State observe();

// Everything an installation has, as install leaves it plus the entries
// made outside the setup program (Explorer entry, shortcut).
inline constexpr State installed{true, true, true, true, true, true, true, true, true, true};

// The Explorer network entry with the product's marker.
void createMarkedExplorerEntry();

// The shortcut that install has the system's shell make; PowerShell is a
// stand-in here, so the tests put the file in place themselves.
void createShortcut();

// The text of a REG_SZ value, empty when it cannot be read.
std::wstring registryText(HKEY root, const wchar_t* key, const wchar_t* value);

// Takes the machine to no installation at all, WireGuard included, when
// made (other tests share the prefix) and again when destroyed; then also
// puts the scheduled deletions back to what they were.
class Restore {
 public:
  Restore();
  ~Restore();
  Restore(const Restore&) = delete;
  Restore& operator=(const Restore&) = delete;

 private:
  ScopedPendingRenames pending_;
};

}  // namespace tavrin::test
