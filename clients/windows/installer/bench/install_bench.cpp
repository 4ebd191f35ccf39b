// The whole-install side of tools/bench-payload: one silent install by the
// setup program built beside this one, on a throwaway machine of the tests
// (stand-in PowerShell and icacls, the real msiexec, services and registry),
// removed again afterwards.
//
// Prints "seconds=S peak_private=BYTES peak_resident=BYTES": the wall time
// from the start of the setup program to its end, and the largest private
// memory (PagefileUsage: the private commit on Windows, the
// private resident memory under Wine) and resident memory seen, sampled
// every 5 ms (often enough for a copy that lasts a tenth of a second, rarely
// enough that the sampling takes little of the processor from the install).
// Then one line per stretch of the run, in order:
// "own S" for a stretch in which the setup program ran no tool, "tool NAME
// S" for a tool it ran (from when it was first seen until it was gone), so
// that the time in our own code and the time in the tools stand side by
// side. (The setup program's processor time is taken from outside, as the
// kernel counts it: Wine's answer for another process does not match it.)
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/win/handles.h"
#include "host/win/wide.h"
#include "support/machine.h"

namespace {

double seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
}

LARGE_INTEGER now() {
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return t;
}

struct Tool {
  std::string name;
  LARGE_INTEGER first, last;
};

// The running children of `parent`, by process id.
std::map<DWORD, std::string> children(DWORD parent) {
  std::map<DWORD, std::string> found;
  tavrin::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == parent) found[entry.th32ProcessID] = tavrin::narrow(entry.szExeFile);
  }
  return found;
}

}  // namespace

int wmain() {
  tavrin::test::MachineOptions options;
  options.realMsiexec = true;
  const tavrin::test::Machine machine(options);

  std::wstring commandLine = L"\"" + tavrin::test::setupExe().wstring() + L"\" -silent";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const LARGE_INTEGER begin = now();
  if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "cannot start the setup program: %lu\n", ::GetLastError());
    return 1;
  }
  const tavrin::UniqueHandle process(info.hProcess), thread(info.hThread);

  SIZE_T peakPrivate = 0, peakResident = 0;
  std::map<DWORD, Tool> running;
  std::vector<Tool> tools;
  for (;;) {
    const bool ended = ::WaitForSingleObject(process.get(), 5) == WAIT_OBJECT_0;
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!ended && ::GetProcessMemoryInfo(process.get(), &counters, sizeof(counters))) {
      peakPrivate = std::max(peakPrivate, counters.PagefileUsage);
      peakResident = std::max(peakResident, counters.WorkingSetSize);
    }
    const LARGE_INTEGER t = now();
    const std::map<DWORD, std::string> seen = ended ? std::map<DWORD, std::string>{} : children(info.dwProcessId);
    for (auto it = running.begin(); it != running.end();) {
      if (seen.contains(it->first)) {
        it->second.last = t;
        ++it;
      } else {
        tools.push_back(it->second);
        it = running.erase(it);
      }
    }
    for (const auto& [pid, name] : seen) {
      if (!running.contains(pid)) running[pid] = Tool{name, t, t};
      // A process that has only just started may not have its name yet.
      if (running[pid].name.empty()) running[pid].name = name;
    }
    if (ended) break;
  }
  const LARGE_INTEGER end = now();

  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.get(), &exitCode);
  if (exitCode != 0) {
    std::fprintf(stderr, "the install failed with exit status %lu\n", exitCode);
    return 1;
  }
  std::printf("seconds=%.3f peak_private=%zu peak_resident=%zu\n", seconds(begin, end),
              static_cast<std::size_t>(peakPrivate), static_cast<std::size_t>(peakResident));
  LARGE_INTEGER from = begin;
  for (const Tool& tool : tools) {
    std::printf("own %.3f\ntool %s %.3f\n", seconds(from, tool.first), tool.name.empty() ? "?" : tool.name.c_str(),
                seconds(tool.first, tool.last));
    from = tool.last;
  }
  std::printf("own %.3f\n", seconds(from, end));
  return 0;
}
