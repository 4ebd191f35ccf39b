/*
 * Starts child processes with a chosen command line, environment and folder, and gathers their
 * exit code and output. runProgram merges the environment changes, points the child's output at
 * two files in a temporary folder, waits within the launch's limit and reads the files back.
 * startProcess is the shared way to CreateProcessW, with its repeated attempts. The file helpers
 * and TempDir serve the tests as well as runProgram itself.
 */
#include "support/process.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <system_error>

#include <gtest/gtest.h>

#include "base/quote.h"
#include "host/win/handles.h"
#include "host/win/wide.h"
#include "support/tree_files.h"

namespace tavrin::test {

std::filesystem::path buildDir() {
  wchar_t buffer[MAX_PATH * 4];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, ARRAYSIZE(buffer));
  return std::filesystem::path(std::wstring(buffer, n)).parent_path();
}

std::filesystem::path setupExe() { return buildDir() / L"Tavrin-Setup.exe"; }

namespace {

std::wstring environmentBlock(const std::vector<std::string>& changes) {
  // Windows ignores case in variable names, so the map must too: a change to "PATH" then replaces
  // an inherited "Path" instead of adding a second entry.
  struct Less {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
      return ::CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_LESS_THAN;
    }
  };
  std::map<std::wstring, std::wstring, Less> vars;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::wstring entry(p);
    // The search starts at 1 because Windows keeps entries whose names begin with an equals sign,
    // such as "=C:=C:\work". Here the name is "=C:" and the value "C:\work"; a search from 0 would
    // give an empty name.
    const std::size_t eq = entry.find(L'=', 1);
    if (eq == std::wstring::npos) continue;
    vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  ::FreeEnvironmentStringsW(block);
  for (const std::string& change : changes) {
    const std::wstring w = wide(change);
    const std::size_t eq = w.find(L'=', 1);
    if (eq == std::wstring::npos) {
      vars.erase(w);
    } else {
      vars[w.substr(0, eq)] = w.substr(eq + 1);
    }
  }
  std::wstring out;
  for (const auto& [name, value] : vars) out += name + L'=' + value + L'\0';
  // Each entry carries its own null; this further one ends the block.
  out += L'\0';
  return out;
}

UniqueFile inheritableFile(const std::filesystem::path& path) {
  // TRUE makes the handle inheritable, without which the child could not write to it as its
  // standard output or error.
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  return UniqueFile(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr));
}

}  // namespace

bool startProcess(const std::filesystem::path& program, const std::wstring& commandLine,
                  bool inheritHandles, DWORD flags, void* environment,
                  const std::filesystem::path& workDir, STARTUPINFOW& startup,
                  PROCESS_INFORMATION& started) {
  constexpr int attempts = 3;
  for (int attempt = 1;; ++attempt) {
    std::wstring line = commandLine;  // CreateProcessW may write into its buffer
    if (::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inheritHandles, flags,
                         environment, workDir.empty() ? nullptr : workDir.c_str(), &startup,
                         &started))
      return true;
    const DWORD error = ::GetLastError();
    // Only the lost start is worth another attempt, and at most three are made; any other error
    // returns at once. The error code is set again because callers read it with GetLastError after
    // a false return.
    if (error != ERROR_INTERNAL_ERROR || attempt == attempts) {
      ::SetLastError(error);
      return false;
    }
    std::fprintf(stderr, "Wine lost the start of %s (CreateProcessW: %lu); starting it again\n",
                 narrow(program.wstring()).c_str(), static_cast<unsigned long>(error));
  }
}

Outcome runProgram(const Launch& launch) {
  TempDir capture;
  const auto outPath = capture.path() / L"out", errPath = capture.path() / L"err";
  Outcome outcome;
  {
    // The enclosing block closes this process's handles to both files before they are read back
    // below.
    UniqueFile out = inheritableFile(outPath), err = inheritableFile(errPath);
    std::wstring commandLine = launch.rawCommandLine;
    // A raw command line is passed on untouched, for tests that need exact quoting; otherwise the
    // program's path becomes the first element, as programs expect.
    if (commandLine.empty()) {
      std::vector<std::string> elements{narrow(launch.program.wstring())};
      elements.insert(elements.end(), launch.args.begin(), launch.args.end());
      commandLine = wide(joinCommandLine(elements));
    }
    // This string must outlive the start below, which gets a pointer into it.
    // CREATE_UNICODE_ENVIRONMENT tells Windows that the block is UTF-16.
    std::wstring env = environmentBlock(launch.env);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = nullptr;
    si.hStdOutput = out.get();
    si.hStdError = err.get();
    PROCESS_INFORMATION pi{};
    if (!startProcess(launch.program, commandLine, true, CREATE_UNICODE_ENVIRONMENT, env.data(),
                      launch.workDir, si, pi)) {
      // A program that could not be started is reported in the outcome rather than as a test
      // failure here: the exit code is 0xFFFFFFFF and err holds the reason.
      outcome.exitCode = 0xFFFFFFFF;
      outcome.err = "CreateProcessW failed: " + std::to_string(::GetLastError());
      return outcome;
    }
    UniqueHandle process(pi.hProcess), thread(pi.hThread);
    const auto limitMs = std::chrono::duration_cast<std::chrono::milliseconds>(launch.limit);
    // Past the limit the child is ended with the code 0xDEAD (57005). The second wait lets the
    // termination finish, so that the code read below is normally that one and not STILL_ACTIVE.
    if (::WaitForSingleObject(process.get(), static_cast<DWORD>(limitMs.count())) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "waited " << launch.limit.count() << " s for " << narrow(commandLine)
                    << " to end; ended it";
      ::TerminateProcess(process.get(), 0xDEAD);
      ::WaitForSingleObject(process.get(), 10000);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    outcome.exitCode = code;
  }
  outcome.out = readFile(outPath);
  outcome.err += readFile(errPath);
  return outcome;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& path, std::string_view bytes) {
  // Missing parent folders are made first, since opening a stream does not create them.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

TempDir::TempDir() {
  static unsigned counter = 0;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / (L"tavrin-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                    std::to_wstring(++counter));
    // create_directory returns false if the folder is already there, perhaps left by an earlier
    // process with the same id. The counter then moves on to the next name, so the folder is new
    // and empty.
    if (std::filesystem::create_directory(path_)) break;
  }
}

// Through verbatim paths, each entry visited once: under Wine
// std::filesystem::remove_all never ends on some names a failing test may
// leave behind (a file named like C:escaped.txt), and a failing test must
// fail, not hang.
TempDir::~TempDir() { erase(path_); }

}  // namespace tavrin::test
