#include "installed.h"

#include <sstream>

#include <algorithm>

#include "base/command.h"
#include "base/layout.h"
#include "base/paths.h"
#include "host/win/handles.h"
#include "host/win/wide.h"
#include "support/expected.h"
#include "support/services.h"

namespace tavrin::test {

namespace fs = std::filesystem;

std::string utf8(const fs::path& path) { return narrow(path.wstring()); }

std::vector<Strings> expectedCalls(const Machine& machine, std::string_view quotedRoot) {
  const std::string q(quotedRoot);
  const std::string& root = machine.root;
  const std::string& data = machine.data;
  const std::string& tunnel = machine.tunnel;
  const std::string& powershell = machine.powershell;
  const auto icacls = [&](Strings args) {
    args.insert(args.begin(), machine.icacls);
    return args;
  };
  // The order is part of the expectation. LocalService (S-1-5-19) gets read access to the root in
  // a separate, later call, because the first call on the root names only SYSTEM, Administrators
  // and Users.
  std::vector<Strings> calls = {
      {powershell, "-NoProfile", "-NonInteractive", "-Command", clientCheckScript(q + "\\Tavrin.exe")},
      icacls({root, "/inheritance:r", "/grant:r", "*S-1-5-18:(OI)(CI)F", "*S-1-5-32-544:(OI)(CI)F",
              "*S-1-5-32-545:(OI)(CI)RX"}),
      icacls({data, "/inheritance:r", "/grant:r", "*S-1-5-18:(OI)(CI)F", "*S-1-5-32-544:(OI)(CI)F"}),
      icacls({tunnel, "/inheritance:r", "/grant:r", "*S-1-5-18:(OI)(CI)F",
              "*S-1-5-32-544:(OI)(CI)F", "*S-1-5-19:(OI)(CI)M"}),
      icacls({root, "/grant", "*S-1-5-19:(OI)(CI)RX"}),
      {powershell, "-NoProfile", "-NonInteractive", "-Command",
       "$s=Get-AuthenticodeSignature -LiteralPath '" + q +
           "\\wireguard-amd64-1.1.1.msi'; if($s.Status -ne 'Valid' -or "
           "$s.SignerCertificate.Subject -notmatch 'O=WireGuard LLC'){exit 1}"},
  };
  if (!machine.realMsiexec) {
    calls.push_back({machine.msiexec, "/i", root + "\\wireguard-amd64-1.1.1.msi", "/qn",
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

std::vector<Strings> receivedCalls(const Machine& machine) {
  std::vector<Strings> out;
  for (const FakeCall& call : machine.tools.calls()) out.push_back(call.argv);
  return out;
}

// A call must pass both tests, the right image and the system directory as its working directory;
// failing either one lists it. Paths are compared without regard to case, as Windows treats them.
Strings strayCalls(const Machine& machine) {
  wchar_t buffer[MAX_PATH];
  // The returned length leaves out the terminating null, so the view below holds just the path.
  const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
  const std::string system = narrow(std::wstring_view(buffer, n));
  Strings stray;
  for (const FakeCall& call : machine.tools.calls()) {
    const bool known = std::ranges::any_of(
        Strings{machine.powershell, machine.icacls, machine.msiexec},
        [&](const std::string& tool) { return equalsIgnoringCase(call.image, tool); });
    if (!known || !equalsIgnoringCase(call.directory, system))
      stray.push_back(call.image + " in " + call.directory);
  }
  return stray;
}

ServiceInfo readService(const wchar_t* name) {
  ServiceInfo info;
  UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
  UniqueService service(
      ::OpenServiceW(manager.get(), name, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS));
  // A service that cannot be opened gives the default ServiceInfo, whose state 0 is none of the
  // real service states.
  if (!service) return info;
  if (const auto status = serviceStatus(name)) {
    info.state = status->dwCurrentState;
    info.processId = status->dwProcessId;
  }
  // The first query has no buffer and fails on purpose, only to learn the size. If it yields no
  // size, the second query fails too and the configuration fields keep their defaults.
  DWORD needed = 0;
  ::QueryServiceConfigW(service.get(), nullptr, 0, &needed);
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
  // The extra structure keeps the buffer large enough for the fixed part even when the size query
  // left needed at 0.
  std::vector<BYTE> description(needed + sizeof(SERVICE_DESCRIPTIONW));
  if (::QueryServiceConfig2W(service.get(), SERVICE_CONFIG_DESCRIPTION, description.data(),
                             static_cast<DWORD>(description.size()), &needed)) {
    const wchar_t* text = reinterpret_cast<SERVICE_DESCRIPTIONW*>(description.data())->lpDescription;
    // The pointer is null for a service without a description; the field then stays empty.
    if (text) info.description = narrow(text);
  }
  return info;
}

std::optional<RegistryValues> readUninstallEntry() {
  return machineValues(layout::uninstallKey);
}

// Only regular files get an entry, so an empty folder in the payload goes unnoticed. The keys are
// relative to the payload's top folder and can be joined to an install root.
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

// The file holds the whole command line on its first line and then one argument per line. After
// the first is dropped, an agent started with an owner gives three strings: the program path,
// -owner-sid and the SID.
Strings agentStart(const std::string& root) {
  std::istringstream in(readFile(wide(root + "\\TavrinAgent-TavrinAgent.started")));
  Strings lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (!lines.empty()) lines.erase(lines.begin());  // the command line as one text
  return lines;
}

}  // namespace tavrin::test
