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

std::string systemTool(std::string_view name) {
  wchar_t dir[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  return joinPath({narrow(std::wstring_view(dir, n)), name});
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
      icacls(systemTool("icacls.exe")),
      msiexec(systemTool("msiexec.exe")),
      programFilesEnv_("ProgramFiles", utf8(programFiles)),
      programW6432Env_("ProgramW6432", utf8(programFiles)),
      programDataEnv_("ProgramData", utf8(programData)),
      pathEnv_("PATH", utf8(bin) + ";" + getEnv("PATH")) {
  fs::create_directories(programFiles);
  fs::create_directories(programData);
  std::vector<std::string> standIns = {powershell, icacls};
  if (!realMsiexec) standIns.push_back(msiexec);
  for (const std::string& path : standIns) {
    saved_.push_back({path, readFile(wide(path))});
    tools.place(wide(path));
  }
  tools.place(bin / L"icacls.exe");
  tools.place(bin / L"msiexec.exe");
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
  for (const Saved& tool : saved_) writeFile(wide(tool.path), tool.bytes);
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
