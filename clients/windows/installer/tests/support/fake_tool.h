// Driving the test tool (tests/tools/fake_tool.cpp), which stands in for
// PowerShell, icacls, msiexec and WireGuard's program: place copies of it
// where the program under test looks for a tool, say how it answers, and
// read back every call it received.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/win/handles.h"
#include "support/environment.h"
#include "support/process.h"

namespace tavrin::test {

enum class Stream { out, err };

// How the tool answers a call that the rule's conditions match.
struct FakeRule {
  std::string tool{};      // the image's file name, any case ("powershell.exe"); empty: any
  std::string contains{};  // some argument after the program name contains it; empty: any call
  std::vector<std::pair<Stream, std::string>> writes{};  // written in this order
  unsigned sleepMs = 0;                                  // after writing
  std::uint32_t exitCode = 0;
  bool readInput = false;  // read standard input to its end first and record it
  // Try to open the first argument for deletion (as a rename or a swap
  // would), and record the Windows error, 0 when it opened.
  bool probeDelete = false;
  // When set: rename the file at this path aside (to the path with ".aside"
  // added) and put a decoy at its name, as anyone who can write the folder
  // a running program was started from could; record the Windows error of
  // the rename, 0 when it worked.
  std::string swapAside{};
};

// One start of the tool, as the tool itself saw it.
struct FakeCall {
  std::string image;                     // full path of the copy that ran
  std::string commandLine;               // exactly as received
  std::vector<std::string> argv;         // the command line split by CommandLineToArgvW
  std::string directory;                 // current directory
  std::vector<std::string> environment;  // "NAME=value", in the block's order
  std::uint32_t startupFlags = 0;        // STARTUPINFO.dwFlags
  std::uint16_t showWindow = 0;          // STARTUPINFO.wShowWindow
  std::string input;                     // standard input, when the rule asked for it
  std::optional<std::uint32_t> deleteProbe;  // when the rule asked for it
  std::optional<std::uint32_t> swapAside;    // when the rule asked for it
  // The privileges enabled in the tool's own token, by name, of those that
  // let a program pass over access rules ("SeBackupPrivilege", ...).
  std::vector<std::string> enabledPrivileges;
  std::uint32_t processId = 0;
  std::optional<std::uint32_t> answer;  // the exit status it ended with, once it has

  // The image's file name.
  std::string tool() const;
  // The environment entries whose name is `name` in any case.
  std::vector<std::string> variable(std::string_view name) const;
};

// One start of a stand-in as its journal records it: the start itself,
// then, once the tool got that far, the call and its answer.
struct StandInStart {
  std::uint32_t processId = 0;
  std::string image{};
  std::optional<FakeCall> call{};
  std::optional<std::uint32_t> answer{};
};

// The journal's records, one line each, for a person reading a failure.
std::string describe(const std::vector<StandInStart>& starts);

// A fresh directory of rules and journal, named by TAVRIN_FAKE_TOOL_DIR in
// this process's environment for as long as the object lives, so that every
// child started meanwhile (and its children) finds it. Without rules every
// call exits 0 and prints nothing.
class FakeTools {
 public:
  FakeTools();

  // A copy of the tool at `path`, its directories created. In the system
  // directory Wine runs it in place of its own icacls.exe or msiexec.exe
  // only with the load order that tools/lib/common.sh gives every process.
  void place(const std::filesystem::path& path) const;
  // Starts a placed copy without arguments and without waiting for it, for
  // a process that holds its image while it runs (give it a rule that
  // sleeps).
  UniqueHandle start(const std::filesystem::path& path) const;
  // Replaces the rules; the first rule that matches a call answers it.
  void answer(const std::vector<FakeRule>& rules) const;
  // Every call so far, in the order the calls began.
  std::vector<FakeCall> calls() const;
  // Forgets the calls so far.
  void clearCalls() const;
  // Where the journal ends now: the records written later are a run's own.
  std::uintmax_t journalEnd() const;
  // Every start recorded from `from` on, in the order they began.
  std::vector<StandInStart> startsSince(std::uintmax_t from) const;
  // Forgets the records from `from` on.
  void clearJournalSince(std::uintmax_t from) const;

 private:
  TempDir dir_;
  ScopedEnv env_;
};

// The built tool.
std::filesystem::path fakeToolExe();

}  // namespace tavrin::test
