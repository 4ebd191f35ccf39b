#include "machine.h"

#include <sstream>

#include "base/layout.h"
#include "base/paths.h"
#include "host/handles.h"
#include "host/services.h"
#include "host/wide.h"

namespace tavrin::test {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) { return narrow(path.wstring()); }

namespace {

std::string joined(const fs::path& dir, std::string_view name) {
  return joinPath({utf8(dir), name});
}

// The expected first argument is the bare program name, unlike PowerShell, which is expected by
// its full path.
Strings icacls(Strings args) {
  args.insert(args.begin(), "icacls.exe");
  return args;
}

// Stops and deletes a service, and waits until its process has gone, so
// that the folder of its executable can be removed.
void removeService(SC_HANDLE manager, const wchar_t* name) {
  // The process id has to be read before the deletion, since afterwards the service may no longer
  // be there to ask.
  const DWORD pid = readService(name).processId;
  // An id of 0 means the service is stopped or not registered, and there is nothing to wait for.
  // Opening the handle before the stop keeps it tied to this very process, even if the id is
  // reused after it exits.
  UniqueHandle process(pid ? ::OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr);
  // The result is dropped because a test may never have registered the service.
  static_cast<void>(deleteService(manager, narrow(name)));
  // The wait ends after 30 seconds at the latest, so a stuck process cannot hang the test run.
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
      systemPowershell_(readFile(wide(powershell))) {
  // Only the parent folders are made; the product's own folders below them are left to the setup
  // program or to the test.
  fs::create_directories(programFiles);
  fs::create_directories(programData);
  tools.place(wide(powershell));
  tools.place(bin / L"icacls.exe");
  // Wine runs its own icacls.exe and msiexec.exe, wherever the file lies,
  // unless told to load the one it found.
  std::string overrides = getEnv("WINEDLLOVERRIDES") + ";icacls.exe=n";
  if (!realMsiexec) {
    tools.place(bin / L"msiexec.exe");
    overrides += ";msiexec.exe=n";
  }
  env_ = {"ProgramFiles=" + utf8(programFiles), "ProgramW6432=" + utf8(programFiles),
          "ProgramData=" + utf8(programData), "PATH=" + utf8(bin) + ";" + getEnv("PATH"),
          "WINEDLLOVERRIDES=" + overrides};
}

// The services go first, as their executable lies in the temporary tree, and temp_ is destroyed
// only after this body has run.
Machine::~Machine() {
  UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  removeService(manager.get(), L"TavrinAgent");
  removeService(manager.get(), L"TavrinFrp");
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(layout::uninstallKey).c_str());
  const fs::path msi = wide(joinPath({root, layout::wireguardMsi}));
  // A real WireGuard install lies outside the temporary tree and would remain for later tests. It
  // is removed through the installed copy of the package, which must still exist at this point; if
  // the setup failed before writing it, this step is skipped.
  if (realMsiexec && fs::exists(msi)) {
    Launch launch;
    launch.program = L"C:\\windows\\system32\\msiexec.exe";
    launch.args = {"/x", utf8(msi), "/qn"};
    runProgram(launch);
  }
  writeFile(wide(powershell), systemPowershell_);
}

Outcome Machine::setup(const Strings& args) const { return setupFrom(setupExe(), args); }

// Only the program path differs from setup, which lets a test run a copy from another folder with
// the same environment.
Outcome Machine::setupFrom(const fs::path& program, const Strings& args) const {
  Launch launch;
  launch.program = program;
  launch.args = args;
  launch.env = env_;
  return runProgram(launch);
}

std::vector<Strings> Machine::expectedCalls(std::string_view quotedRoot) const {
  const std::string q(quotedRoot);
  std::vector<Strings> calls = {
      {powershell, "-NoProfile", "-NonInteractive", "-Command",
       "$taskGui=Get-Process -Name Tavrin -ErrorAction SilentlyContinue | Where-Object { "
       "$_.Path -eq '" + q + "\\Tavrin.exe' }; if($null -ne $taskGui){exit 1}; exit 0"},
      icacls({root, "/inheritance:r", "/grant:r", "*S-1-5-18:(OI)(CI)F", "*S-1-5-32-544:(OI)(CI)F",
              "*S-1-5-32-545:(OI)(CI)RX"}),
      icacls({data, "/setowner", "*S-1-5-32-544"}),
      icacls({data, "/reset"}),
      icacls({data, "/inheritance:r", "/grant:r", "*S-1-5-18:(OI)(CI)F", "*S-1-5-32-544:(OI)(CI)F"}),
      icacls({tunnel, "/setowner", "*S-1-5-32-544"}),
      icacls({tunnel, "/reset"}),
      icacls({tunnel, "/inheritance:r", "/grant:r", "*S-1-5-18:(OI)(CI)F",
              "*S-1-5-32-544:(OI)(CI)F", "*S-1-5-19:(OI)(CI)M"}),
      icacls({root, "/grant", "*S-1-5-19:(OI)(CI)RX"}),
      {powershell, "-NoProfile", "-NonInteractive", "-Command",
       "$s=Get-AuthenticodeSignature -LiteralPath '" + q +
           "\\wireguard-amd64-1.1.1.msi'; if($s.Status -ne 'Valid' -or "
           "$s.SignerCertificate.Subject -notmatch 'O=WireGuard LLC'){exit 1}"},
  };
  if (!realMsiexec) {
    calls.push_back({"msiexec.exe", "/i", root + "\\wireguard-amd64-1.1.1.msi", "/qn",
                     "/norestart", "DO_NOT_LAUNCH=1"});
  }
  calls.push_back({powershell, "-NoProfile", "-NonInteractive", "-Command",
                   "$ErrorActionPreference='Stop'; Get-NetFirewallRule -Name 'Tavrin-P2P-UDP' "
                   "-ErrorAction SilentlyContinue | Remove-NetFirewallRule; New-NetFirewallRule "
                   "-Name 'Tavrin-P2P-UDP' -DisplayName 'Tavrin authenticated P2P UDP' -Direction "
                   "Inbound -Action Allow -Protocol UDP -Program '" +
                       q +
                       "\\TavrinAgent.exe' -Profile Any -EdgeTraversalPolicy Block -ErrorAction "
                       "Stop | Out-Null"});
  calls.push_back({powershell, "-NoProfile", "-NonInteractive", "-Command",
                   "$s=(New-Object -ComObject WScript.Shell).CreateShortcut([Environment]::"
                   "GetFolderPath('CommonPrograms')+'\\Tavrin.lnk');$s.TargetPath='" +
                       q + "\\Tavrin.exe';$s.WorkingDirectory='" + q + "';$s.Save()"});
  return calls;
}

std::vector<Strings> Machine::receivedCalls() const {
  std::vector<Strings> out;
  for (const FakeCall& call : tools.calls()) out.push_back(call.argv);
  return out;
}

ServiceInfo readService(const wchar_t* name) {
  ServiceInfo info;
  UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  UniqueService service(
      ::OpenServiceW(manager.get(), name, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
  // The defaults are returned for a service that cannot be opened, so state 0 stands for one that
  // is not registered.
  if (!service) return info;
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (::QueryServiceStatusEx(service.get(), SC_STATUS_PROCESS_INFO,
                             reinterpret_cast<BYTE*>(&status), sizeof(status), &needed)) {
    info.state = status.dwCurrentState;
    info.processId = status.dwProcessId;
  }
  ::QueryServiceConfigW(service.get(), nullptr, 0, &needed);
  // The call above fails for want of a buffer and only reports the size. If it reports none, the
  // next query fails as well and the configuration fields stay at their defaults.
  std::vector<BYTE> buffer(needed);
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  if (::QueryServiceConfigW(service.get(), config, needed, &needed)) {
    info.type = config->dwServiceType;
    info.startType = config->dwStartType;
    info.errorControl = config->dwErrorControl;
    info.commandLine = narrow(config->lpBinaryPathName);
    info.displayName = narrow(config->lpDisplayName);
    info.account = narrow(config->lpServiceStartName);
  }
  needed = 0;
  ::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed);
  // Room for one more structure keeps the buffer valid for the fixed part even if no size was
  // reported.
  std::vector<BYTE> description(needed + sizeof(SERVICE_DESCRIPTIONW));
  if (::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, description.data(),
                             static_cast<DWORD>(description.size()), &needed)) {
    const wchar_t* text = reinterpret_cast<SERVICE_DESCRIPTIONW*>(description.data())->lpDescription;
    if (text) info.description = narrow(text);
  }
  return info;
}

// Asks up to 300 times with 100 ms between, so it gives up after about 30 seconds. Each round
// opens the service anew, so one that is registered only during the wait is found too.
bool eventuallyRunning(const wchar_t* name) {
  for (int i = 0; i < 300; ++i) {
    if (readService(name).state == SERVICE_RUNNING) return true;
    ::Sleep(100);
  }
  return false;
}

std::optional<std::map<std::string, std::pair<DWORD, std::string>>> readUninstallEntry() {
  UniqueKey key;
  // The 64-bit view is asked for by name, so the same key is read whether the test is built for 32
  // or 64 bits.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(layout::uninstallKey).c_str(), 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::map<std::string, std::pair<DWORD, std::string>> values;
  // Values are fetched by index until a call does not succeed, normally with ERROR_NO_MORE_ITEMS
  // after the last one.
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // Both lengths are read and written by the call: capacity going in, actual length coming out.
    // They must therefore be set afresh in every round, or a short value would shrink the room for
    // the next.
    DWORD nameLength = ARRAYSIZE(name), type = 0;
    BYTE bytes[4096];
    DWORD size = sizeof(bytes);
    if (::RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, bytes, &size) !=
        ERROR_SUCCESS) {
      break;
    }
    // The size counts bytes and normally includes the terminator. The string 20240229 is stored in
    // 18 bytes, which makes 9 characters, and 8 once the null is taken off. Text stored without a
    // terminator stays whole.
    std::wstring text(reinterpret_cast<const wchar_t*>(bytes), size / sizeof(wchar_t));
    if (!text.empty() && text.back() == L'\0') text.pop_back();
    values[narrow(std::wstring(name, nameLength))] = {type, narrow(text)};
  }
  return values;
}

std::map<std::string, std::string> payloadFiles() {
  const fs::path top = buildDir() / L"sample-payload";
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    if (entry.is_regular_file()) {
      files[utf8(fs::relative(entry.path(), top))] = readFile(entry.path());
    }
  }
  return files;
}

// Dropping the first line leaves the arguments one by one, the program path first. An empty record
// gives an empty list, which the check before the erase allows for.
Strings agentStart(const std::string& root) {
  std::istringstream in(readFile(wide(root + "\\TavrinAgent-TavrinAgent.started")));
  Strings lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (!lines.empty()) lines.erase(lines.begin());  // the command line as one text
  return lines;
}

}  // namespace tavrin::test
