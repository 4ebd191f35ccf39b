// Starting programs from the Wine tests and collecting what they did.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::test {

// The directory of the running test program; the setup program and the
// test tools are built beside it.
std::filesystem::path buildDir();

// The built setup program.
std::filesystem::path setupExe();

struct Outcome {
  std::uint32_t exitCode = 0;
  std::string out;  // standard output, raw bytes
  std::string err;  // standard error, raw bytes
};

struct Launch {
  std::filesystem::path program;
  std::vector<std::string> args;      // UTF-8, quoted by the Windows rule
  std::wstring rawCommandLine;        // used as is when not empty
  // Changes to this process's environment for the child: "NAME=value" sets,
  // "NAME" alone removes.
  std::vector<std::string> env;
  std::filesystem::path workDir;      // the test's own when empty
  // Still running after this long, the program is ended and the test fails
  // naming it: a safety net against hangs, not a measurement.
  std::chrono::seconds limit{120};
};

// CreateProcessW, made again when Wine lost the start: under load a new
// process sometimes cannot map the page Wine places at a fixed address in
// every process ("failed to map the shared user data: c0000018") and ends
// before its first instruction, which the parent reads as
// ERROR_INTERNAL_ERROR. Nothing of the program ran then, so starting it
// again changes no test's outcome; each new start is printed with its cause.
bool startProcess(const std::filesystem::path& program, const std::wstring& commandLine,
                  bool inheritHandles, DWORD flags, void* environment,
                  const std::filesystem::path& workDir, STARTUPINFOW& startup,
                  PROCESS_INFORMATION& started);

// Runs the program to its end (or to the launch's limit) with standard output and error captured into
// files (not pipes: a first run in a fresh prefix may start background
// processes that inherit the handles).
Outcome runProgram(const Launch& launch);

// Reads a whole file as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

void writeFile(const std::filesystem::path& path, std::string_view bytes);

// A fresh empty directory under the prefix's temporary folder, removed when
// the owner goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tavrin::test
