/*
 * Builds the surroundings in which the setup program is tested and takes them down again. A
 * Machine redirects the folder and PATH variables, swaps system tools for the test tool and
 * removes registrations left by earlier runs; its setup methods then pass a program and its
 * arguments to runSetup. Each swapped tool is kept as a copy beside the original path, and that
 * copy is also how a later run recovers from an interrupted one. Processes are waited for before
 * their files are replaced or removed, because a running image cannot be overwritten.
 */
#include "support/machine.h"

#include <windows.h>
// after windows.h
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "base/layout.h"
#include "base/paths.h"
#include "host/files/file_read.h"
#include "host/win/handles.h"
#include "host/services/services.h"
#include "host/win/wide.h"
#include "support/services.h"
#include "support/setup_run.h"

namespace tavrin::test {

namespace fs = std::filesystem;

namespace {

std::string utf8(const fs::path& path) { return narrow(path.wstring()); }

std::string joined(const fs::path& dir, std::string_view name) {
  return joinPath({utf8(dir), name});
}

// Stops and deletes a service, and waits until its process has gone, so
// that the folder of its executable can be removed.
void removeService(SC_HANDLE manager, const wchar_t* name) {
  // The process handle must be opened before the deletion, while the service can still be queried
  // for its process id. An id of 0 means that no process runs, so there is nothing to wait for.
  UniqueHandle process;
  if (const auto status = serviceStatus(name); status && status->dwProcessId != 0) {
    process.reset(::OpenProcess(SYNCHRONIZE, FALSE, status->dwProcessId));
  }
  // The result is dropped because the service may well not exist, which is the state wanted here.
  static_cast<void>(deleteService(manager, narrow(name)));
  if (process && ::WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "waited 30 s for the process of the deleted service " << narrow(name)
                  << " to end";
  }
}

// The product code of the sample WireGuard package.
constexpr char wireguardProduct[] = "{5B0C7E0A-3F3E-4C41-9F0C-2D57A6B1E101}";

// Waits (at most 30 s, failing the test after) for every process that runs
// the file at `image`: a stand-in that a failed test left running holds it.
void waitForStandInsRunning(const fs::path& image) {
  // One deadline covers all matching processes together, so several of them cannot stretch the
  // wait to 30 s each.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    // The snapshot gives only the file name, so this is a cheap first filter. The full path is
    // compared below, since a program of the same name may run from another folder, such as a
    // decoy in bin.
    if (::lstrcmpiW(entry.szExeFile, image.filename().c_str()) != 0) continue;
    const UniqueHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION,
                                             FALSE, entry.th32ProcessID));
    wchar_t running[MAX_PATH];
    DWORD size = MAX_PATH;
    if (!process || !::QueryFullProcessImageNameW(process.get(), 0, running, &size) ||
        !sameFile(narrow(std::wstring_view(running, size)), narrow(image.wstring()))) {
      continue;
    }
    // Once the deadline has passed the remainder is negative. Clamped to 0 it merely polls the
    // process; cast directly, -5 would become 4294967291 ms, a wait of weeks.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (::WaitForSingleObject(process.get(), static_cast<DWORD>(std::max<long long>(left.count(), 0))) !=
        WAIT_OBJECT_0) {
      ADD_FAILURE() << "the stand-in " << image << " (process " << entry.th32ProcessID
                    << ") still runs after 30 s";
    }
  }
}

}  // namespace

fs::path systemPowershellPath() {
  return wide(joinPath(
      {getEnv("SystemRoot"), "System32", "WindowsPowerShell", "v1.0", "powershell.exe"}));
}

fs::path systemToolPath(std::string_view name) {
  wchar_t dir[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(dir, MAX_PATH);
  return wide(joinPath({narrow(std::wstring_view(dir, n)), name}));
}

// On return path_ holds the test tool and saved_ the original, for example icacls.exe and
// icacls.exe.tavrin-saved.
SystemStandIn::SystemStandIn(const FakeTools& tools, fs::path path)
    : path_(std::move(path)), saved_(path_.wstring() + L".tavrin-saved") {
  // Left by a test that failed while a stand-in it started still ran, or by
  // a test program that was killed while its stand-in was in place.
  waitForStandInsRunning(path_);
  if (fs::exists(saved_)) ::CopyFileW(saved_.c_str(), path_.c_str(), FALSE);
  if (!::CopyFileW(path_.c_str(), saved_.c_str(), FALSE)) {
    ADD_FAILURE() << "cannot keep the prefix's " << path_ << " aside: " << ::GetLastError();
  }
  tools.place(path_);
}

SystemStandIn::~SystemStandIn() {
  waitForStandInsRunning(path_);
  // The saved copy is deleted only after it has been copied back. If that fails it stays, and the
  // next constructor for this path tries again.
  if (::CopyFileW(saved_.c_str(), path_.c_str(), FALSE)) {
    ::DeleteFileW(saved_.c_str());
  } else {
    ADD_FAILURE() << "cannot put the prefix's " << path_ << " back: " << ::GetLastError();
  }
}

void removeProductRegistrations() {
  UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
  removeService(manager.get(), L"TavrinAgent");
  removeService(manager.get(), L"TavrinFrp");
  ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide(layout::uninstallKey).c_str());
}

void removeSampleWireguard() {
  Launch msiexec;
  msiexec.program = fs::path(wide(getEnv("SystemRoot"))) / L"System32" / L"msiexec.exe";
  // The exit code is not looked at, so a package that is not installed is no failure.
  msiexec.args = {"/x", wireguardProduct, "/qn", "/norestart"};
  runProgram(msiexec);
}

Machine::Machine(MachineOptions options)
    : realMsiexec(options.realMsiexec),
      programFiles(temp_.path() / options.programFiles),
      programData(temp_.path() / L"ProgramData"),
      bin(temp_.path() / L"bin"),
      root(joined(programFiles, "Tavrin")),
      data(joined(programData, "Tavrin")),
      tunnel(joined(programData, "TavrinTunnel")),
      powershell(narrow(systemPowershellPath().wstring())),
      icacls(narrow(systemToolPath("icacls.exe").wstring())),
      msiexec(narrow(systemToolPath("msiexec.exe").wstring())),
      powershell_(tools, systemPowershellPath()),
      icacls_(tools, systemToolPath("icacls.exe")),
      programFilesEnv_("ProgramFiles", utf8(programFiles)),
      programW6432Env_("ProgramW6432", utf8(programFiles)),
      programDataEnv_("ProgramData", utf8(programData)),
      pathEnv_("PATH", utf8(bin) + ";" + getEnv("PATH")) {
  // Left empty when the real msiexec is wanted, so that the system directory keeps its own.
  if (!realMsiexec) msiexec_.emplace(tools, systemToolPath("msiexec.exe"));
  removeProductRegistrations();
  if (realMsiexec) removeSampleWireguard();
  fs::create_directories(programFiles);
  fs::create_directories(programData);
  tools.place(bin / L"icacls.exe");
  tools.place(bin / L"msiexec.exe");
}

Machine::~Machine() {
  removeProductRegistrations();
  if (realMsiexec) removeSampleWireguard();
}

Outcome Machine::setup(const std::vector<std::string>& args, std::uint32_t expected,
                       std::string_view expectedErr) const {
  return setupFrom(setupExe(), args, expected, expectedErr);
}

Outcome Machine::setupFrom(const fs::path& program, const std::vector<std::string>& args,
                           std::uint32_t expected, std::string_view expectedErr) const {
  Launch launch;
  launch.program = program;
  launch.args = args;
  // Each run hands over the same buffer for Wine's output, which is mutable because running setup
  // leaves the Machine itself const.
  return runSetup(tools, std::move(launch), expected, lastRunWineDebug_, expectedErr);
}

}  // namespace tavrin::test
