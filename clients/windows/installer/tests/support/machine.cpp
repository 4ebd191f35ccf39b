#include "support/machine.h"

#include <windows.h>

#include "base/layout.h"
#include "base/paths.h"
#include "host/handles.h"
#include "host/services.h"
#include "host/wide.h"

namespace tavrin::test {

namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& path) { return narrow(path.wstring()); }

std::string joined(const fs::path& dir, std::string_view name) {
  return joinPath({utf8(dir), name});
}

// Wine runs its own icacls.exe and msiexec.exe, wherever the file lies,
// unless told to load the one it found.
std::string overrides(bool realMsiexec) {
  return getEnv("WINEDLLOVERRIDES") + ";icacls.exe=n" + (realMsiexec ? "" : ";msiexec.exe=n");
}

// Stops and deletes a service, and waits until its process has gone, so
// that the folder of its executable can be removed.
void removeService(SC_HANDLE manager, const wchar_t* name) {
  UniqueHandle process;
  if (UniqueService service(::OpenServiceW(manager, name, SERVICE_QUERY_STATUS)); service) {
    SERVICE_STATUS_PROCESS status{};
    DWORD needed = 0;
    if (::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                               reinterpret_cast<BYTE*>(&status), sizeof(status), &needed) &&
        status.dwProcessId != 0) {
      process.reset(::OpenProcess(SYNCHRONIZE, FALSE, status.dwProcessId));
    }
  }
  static_cast<void>(deleteService(manager, narrow(name)));
  if (process) ::WaitForSingleObject(process.get(), 30000);
}

}  // namespace

Machine::Machine(MachineOptions options)
    : realMsiexec(options.realMsiexec),
      programFiles(temp_.path() / options.programFiles),
      programData(temp_.path() / L"ProgramData"),
      bin(temp_.path() / L"bin"),
      root(joined(programFiles, "Tavrin")),
      data(joined(programData, "Tavrin")),
      tunnel(joined(programData, "TavrinTunnel")),
      powershell(joinPath(
          {getEnv("SystemRoot"), "System32", "WindowsPowerShell", "v1.0", "powershell.exe"})),
      systemPowershell_(readFile(wide(powershell))),
      programFilesEnv_("ProgramFiles", utf8(programFiles)),
      programW6432Env_("ProgramW6432", utf8(programFiles)),
      programDataEnv_("ProgramData", utf8(programData)),
      pathEnv_("PATH", utf8(bin) + ";" + getEnv("PATH")),
      overridesEnv_("WINEDLLOVERRIDES", overrides(realMsiexec)) {
  fs::create_directories(programFiles);
  fs::create_directories(programData);
  tools.place(wide(powershell));
  tools.place(bin / L"icacls.exe");
  if (!realMsiexec) tools.place(bin / L"msiexec.exe");
}

Machine::~Machine() {
  UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  removeService(manager.get(), L"TavrinAgent");
  removeService(manager.get(), L"TavrinFrp");
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(layout::uninstallKey).c_str());
  const fs::path msi = wide(joinPath({root, layout::wireguardMsi}));
  if (realMsiexec && fs::exists(msi)) {
    Launch launch;
    launch.program = L"C:\\windows\\system32\\msiexec.exe";
    launch.args = {"/x", utf8(msi), "/qn"};
    runProgram(launch);
  }
  writeFile(wide(powershell), systemPowershell_);
}

Outcome Machine::setup(const std::vector<std::string>& args) const {
  return setupFrom(setupExe(), args);
}

Outcome Machine::setupFrom(const fs::path& program, const std::vector<std::string>& args) const {
  Launch launch;
  launch.program = program;
  launch.args = args;
  return runProgram(launch);
}

}  // namespace tavrin::test
