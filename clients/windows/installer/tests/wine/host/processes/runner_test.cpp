// The command runner against real child processes: the test tool stands in
// for every program it starts and reports what it received.
#include "host/processes/runner.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>

#include "base/command.h"
#include "base/paths.h"
#include "base/quote.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "support/fake_tool.h"
#include "support/process.h"

namespace tavrin {
namespace {

using test::FakeCall;
using test::FakeRule;
using test::FakeTools;
using test::ScopedCurrentDirectory;
using test::ScopedEnv;
using test::Stream;
using test::TempDir;
using Strings = std::vector<std::string>;

std::string str(const std::filesystem::path& path) { return narrow(path.wstring()); }

std::string systemDirectoryOfWindows() {
  wchar_t buffer[MAX_PATH];
  const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH);
  // On success the call returns the length without the terminating null, which is exactly the
  // length the view needs.
  return narrow(std::wstring_view(buffer, n));
}

class Runner : public ::testing::Test {
 protected:
  void SetUp() override { tools.place(tool); }

  // An ASSERT cannot be used in a function that returns a value, so a wrong count is only noted
  // and the test goes on. The empty FakeCall keeps back() off an empty vector, and with several
  // calls the last one is returned.
  FakeCall onlyCall() const {
    const std::vector<FakeCall> calls = tools.calls();
    EXPECT_EQ(calls.size(), 1u);
    return calls.empty() ? FakeCall{} : calls.back();
  }

  FakeTools tools;
  TempDir temp;
  // Built from temp, so it must stay declared after it. The space in the folder name means that
  // argv[0] needs quoting as well, not just the arguments.
  const std::string tool = str(temp.path() / L"bin dir" / L"tool.exe");
};

TEST_F(Runner, ArgumentsArriveWholeAndTheChildStartsHiddenWithNothingToRead) {
  // By the usual Windows parsing rules backslashes are special only in front of a double quote.
  // Two backslashes and a quote, as in the ninth entry, must be written as five backslashes and a
  // quote. The last backslash of "trail space\" must be doubled, or it would escape the closing
  // quote that the space makes necessary, while "trail\" needs no quotes at all.
  const Strings args = {
      "",
      "plain",
      "with space",
      "tab\there",
      "quote\"inside",
      "\"",
      "trail\\",
      "trail space\\",
      "a\\\\\"b",
      "back\\\\\\\"slash quote",
      "\\\\server\\share",
      "C:\\Program Files\\Tavrin\\",
      "安装 程序",
      "ü",
      "  ",
      "*S-1-5-19:(OI)(CI)RX",
  };
  // Makes the child read its standard input, so an input that never reached its end would hang the
  // run instead of passing unnoticed.
  tools.answer({{.readInput = true}});
  ASSERT_TRUE(run(tool, args));

  const FakeCall call = onlyCall();
  Strings expected{tool};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(call.argv, expected);
  // The argv check accepts any quoting that parses back to the same arguments; this one pins the
  // raw text as well.
  EXPECT_EQ(call.commandLine, joinCommandLine(expected));
  EXPECT_EQ(call.image, tool);
  // Windows ignores the show-window value unless STARTF_USESHOWWINDOW is set, so the SW_HIDE below
  // counts only together with this flag.
  EXPECT_EQ(call.startupFlags,
            static_cast<std::uint32_t>(STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW));
  EXPECT_EQ(call.showWindow, SW_HIDE);
  EXPECT_EQ(call.input, "");
  // Never the folder the setup program was started from, where a tool's
  // own search for DLLs could find planted files.
  EXPECT_TRUE(equalsIgnoringCase(call.directory, systemDirectoryOfWindows())) << call.directory;
}

TEST_F(Runner, OtherProgramsGetTheEnvironmentUnchanged) {
  // The value has an equals sign of its own and characters outside ASCII, so splitting at the
  // wrong sign or passing through a narrow code page would show.
  ScopedEnv value("TAVRIN_RUNNER_VALUE", "安装 a=b");
  // For PowerShell this variable is replaced, as the Powershell tests show; every other program
  // must get the caller's value.
  ScopedEnv modules("PSModulePath", "C:\\mine");
  ASSERT_TRUE(run(tool, {}));
  const FakeCall call = onlyCall();
  EXPECT_EQ(call.variable("TAVRIN_RUNNER_VALUE"), Strings{"TAVRIN_RUNNER_VALUE=安装 a=b"});
  EXPECT_EQ(call.variable("PSModulePath"), Strings{"PSModulePath=C:\\mine"});
}

TEST_F(Runner, ExitStatusesInTheError) {
  // The cases sit on both sides of the switch in notation: 65535 is still decimal, while 65536
  // appears as 0x10000.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {1, "exit status 1"},
      {1603, "exit status 1603"},
      {65535, "exit status 65535"},
      {65536, "exit status 0x10000"},
      {0xC0000005, "exit status 0xc0000005"},
  };
  for (const auto& [code, status] : cases) {
    tools.answer({{.exitCode = code}});
    const Status result = run(tool, {});
    ASSERT_FALSE(result) << code;
    // The text is the program's file name, the status, a space and then the captured output. The
    // space stays when nothing was captured, and the cause holds the status alone.
    EXPECT_EQ(result.error().text, "tool.exe failed: " + status + " ") << code;
    ASSERT_TRUE(result.error().cause);
    EXPECT_EQ(result.error().cause->text, status);
  }
}

TEST_F(Runner, BothStreamsAreCapturedInTheOrderWrittenAndUnchanged) {
  // The space after \x00 is needed: a hex escape takes every hex digit that follows, so "\x00end"
  // would swallow the e.
  constexpr char raw[] = "caf\xE9 \xFF\xFE\x80\r\n\x00 end";  // a console code page, not UTF-8
  // The explicit length keeps the embedded null and drops only the literal's terminator; building
  // from the pointer alone would stop at the null.
  const std::string bytes(raw, sizeof raw - 1);
  // The writes alternate between the streams, so output collected per stream and joined afterwards
  // would come out as "one three two" and fail.
  tools.answer({{.writes = {{Stream::out, "one "},
                            {Stream::err, "two "},
                            {Stream::out, "three "},
                            {Stream::err, bytes}},
                 .exitCode = 2}});
  const Status result = run(tool, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "tool.exe failed: exit status 2 one two three " + bytes);
}

TEST_F(Runner, MegabytesOfOutputDoNotBlockTheChild) {
  // 8 << 20 is 8,388,608 bytes, far more than a pipe buffers. A runner that waited for the exit
  // before reading would leave the child blocked in its write, and neither would end.
  std::string big(8 << 20, '\0');
  // The pattern repeats every 23 bytes, which divides no power of two, so a lost or swapped block
  // shows. Dropping 4096 bytes, for example, shifts the rest by two letters, as 4096 = 178 * 23 +
  // 2.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
  tools.answer({{.writes = {{Stream::out, big}}, .exitCode = 3}});
  const Status result = run(tool, {});
  ASSERT_FALSE(result);
  // Compared inside EXPECT_TRUE so that a failure does not print both strings of 8 MiB.
  EXPECT_TRUE(result.error().text == "tool.exe failed: exit status 3 " + big);
}

TEST_F(Runner, ArgumentWithNulIsRefusedBeforeStart) {
  // The length 3 keeps the null in the argument. Windows takes the command line as null-terminated
  // text, so starting the child anyway would silently cut it off there.
  const Status result = run(tool, {std::string("a\0b", 3)});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "tool.exe failed: fork/exec " + tool + ": " +
                                     winErrorText(ERROR_INVALID_PARAMETER) + " ");
  EXPECT_TRUE(tools.calls().empty());
}

TEST_F(Runner, MissingFullPathFailsAtStartWithThePath) {
  const std::string missing = str(temp.path() / L"WireGuard" / L"wireguard.exe");
  // The folder exists and only the program is missing; without the folder Windows would report
  // ERROR_PATH_NOT_FOUND instead.
  std::filesystem::create_directories(temp.path() / L"WireGuard");
  const Status result = run(missing, {"/uninstalltunnelservice", "TavrinTunnel"});
  ASSERT_FALSE(result);
  EXPECT_EQ(errorCode(result.error()), static_cast<std::uint32_t>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(result.error().text, "wireguard.exe failed: fork/exec " + missing + ": " +
                                     winErrorText(ERROR_FILE_NOT_FOUND) + " ");
}

// The system's tools run by their full path in the system directory, also
// when a folder earlier on PATH, or the current directory, holds a program
// of the same name.
TEST(SystemTool, RunsTheCopyInTheSystemDirectoryWhateverPathSays) {
  FakeTools tools;
  TempDir temp;
  // This copy goes into the real system directory and is deleted again, so the name must not be
  // that of an existing tool.
  const std::string name = "tavrin_runner_probe.exe";
  const std::filesystem::path system = wide(joinPath({systemDirectoryOfWindows(), name}));
  tools.place(system);
  tools.place(temp.path() / L"first" / wide(name));
  tools.place(temp.path() / L"cwd" / wide(name));
  ScopedCurrentDirectory here(temp.path() / L"cwd");
  ScopedEnv path("PATH", str(temp.path() / L"first") + ";" + getEnv("PATH"));

  const Status ran = runSystemTool(name, {"/grant", "a b"});
  tools.answer({{.exitCode = 5}});
  const Status failed = runSystemTool(name, {});
  // Removed before the first ASSERT, because a failing ASSERT leaves the test at once and would
  // skip the cleanup.
  std::filesystem::remove(system);

  ASSERT_TRUE(ran) << ran.error().text;
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, name + " failed: exit status 5 ");
  const std::vector<FakeCall> calls = tools.calls();
  ASSERT_EQ(calls.size(), 2u);
  for (const FakeCall& call : calls) {
    EXPECT_TRUE(equalsIgnoringCase(call.image, str(system))) << call.image;
    EXPECT_TRUE(equalsIgnoringCase(call.directory, systemDirectoryOfWindows())) << call.directory;
  }
  EXPECT_EQ(calls[0].argv, (Strings{str(system), "/grant", "a b"}));
}

// PowerShell always runs as the copy under a SystemRoot of the test's own.
class Powershell : public ::testing::Test {
 protected:
  void SetUp() override { tools.place(pinned); }

  FakeTools tools;
  TempDir root;
  // The members from here on build on each other, and they are initialized in the order of
  // declaration: the root, the folder below it, the program in that folder, and last the variable
  // that points the runner there.
  const std::string systemRoot = str(root.path() / L"Windows");
  const std::string home = joinPath({systemRoot, "System32", "WindowsPowerShell", "v1.0"});
  const std::string pinned = joinPath({home, "powershell.exe"});
  ScopedEnv env{"SystemRoot", systemRoot};
};

TEST_F(Powershell, AnyPowershellRunsAsTheSystemCopyWithTheSystemModulePath) {
  // The caller's module path, under a name in another case.
  ScopedEnv unset("PSModulePath", std::nullopt);
  // Windows treats both spellings as one variable. The existing one is removed first so that the
  // new one is created in lower case; a runner that looked for the exact spelling would miss it
  // and pass the caller's path on.
  ScopedEnv modules("psmodulepath", "C:\\evil\\Modules");
  tools.place(root.path() / L"elsewhere" / L"powershell.exe");
  // Only the last part of the name decides, whatever its case or folder. Nothing is placed at
  // "sub/powershell.exe", so that entry can succeed only by being redirected.
  const Strings programs = {"powershell.exe", "PowerShell.EXE", "POWERSHELL.exe",
                            str(root.path() / L"elsewhere" / L"powershell.exe"),
                            "sub/powershell.exe"};
  for (const std::string& program : programs) {
    tools.clearCalls();
    ASSERT_TRUE(run(program, {"-Command", "exit 0"})) << program;
    const std::vector<FakeCall> calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u) << program;
    EXPECT_TRUE(equalsIgnoringCase(calls[0].image, pinned)) << calls[0].image;
    EXPECT_EQ(calls[0].argv, (Strings{pinned, "-Command", "exit 0"})) << program;
    // A list of one entry, so adding the system's path beside another PSModulePath entry would
    // fail too.
    EXPECT_EQ(calls[0].variable("PSModulePath"), Strings{"PSModulePath=" + home + "\\Modules"});
  }
}

TEST_F(Powershell, ScriptIsOneArgumentAfterTheFixedOptions) {
  // Holds double quotes, two spaces in a row and a backslash before a single quote, all of which
  // must survive the quoting as a single argument.
  const std::string script = "Write-Output \"a  b\"; $p = 'C:\\x\\'; exit 0";
  ASSERT_TRUE(runPowershell(script));
  const std::vector<FakeCall> calls = tools.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].argv, (Strings{pinned, "-NoProfile", "-NonInteractive", "-Command", script}));
}

TEST_F(Powershell, FailureIsNamedPowershellWithItsOutput) {
  // The rule applies only to a command that contains "Get-Thing". The "Get-Other" run at the end
  // does not match it and succeeds, so the failure comes from the rule and not from the setup.
  tools.answer({{.tool = "powershell.exe",
                 .contains = "Get-Thing",
                 .writes = {{Stream::err, "no such thing\r\n"}},
                 .exitCode = 1}});
  const Status result = run("C:\\Somewhere\\PowerShell.exe", {"-Command", "Get-Thing"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, "powershell.exe failed: exit status 1 no such thing\r\n");
  EXPECT_TRUE(runPowershell("Get-Other"));
}

TEST_F(Powershell, NoAbsoluteSystemRootMeansNoPowershellAtAll) {
  // Copies that a SystemRoot taken relative to the current directory, or to
  // its drive, would find.
  TempDir cwd;
  // The first copy is what "." would lead to, the second what "Windows" would: the current
  // directory followed by the value and the fixed folders.
  tools.place(cwd.path() / L"System32" / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe");
  tools.place(cwd.path() / L"Windows" / L"System32" / L"WindowsPowerShell" / L"v1.0" /
              L"powershell.exe");
  ScopedCurrentDirectory here(cwd.path());
  // "C:Windows" names a drive but is relative to the current directory on it, and "\Windows" has
  // no drive at all, so neither counts as absolute.
  const std::pair<std::optional<std::string_view>, std::string> cases[] = {
      {std::nullopt, ""},         {"", ""},   {"Windows", "Windows"}, {"C:Windows", "C:Windows"},
      {"\\Windows", "\\Windows"}, {".", "."},
  };
  for (const auto& [value, shown] : cases) {
    ScopedEnv unusable("SystemRoot", value);
    const Status result = runPowershell("exit 0");
    ASSERT_FALSE(result) << shown;
    EXPECT_EQ(result.error().text,
              "powershell.exe failed: cannot locate Windows PowerShell: SystemRoot \"" + shown +
                  "\" is not an absolute path ");
  }
  EXPECT_TRUE(tools.calls().empty());
}

// Program lookup along PATH, with the current directory in the picture.
class Lookup : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* dir : {"cwd", "bin", "other", "semi;colon dir", "empty"}) {
      std::filesystem::create_directories(temp.path() / dir);
    }
    tools.place(temp.path() / L"bin" / L"tool.exe");
    // Possible only once the folder exists, which is why the member is an optional filled here and
    // not in its initializer.
    here.emplace(temp.path() / L"cwd");
  }

  std::string at(std::string_view name) const { return joinPath({str(temp.path()), name}); }

  // The copy that ran, or the error's text.
  std::string outcome(std::string_view program) const {
    tools.clearCalls();
    const Status result = run(program, {});
    if (!result) return result.error().text;
    const std::vector<FakeCall> calls = tools.calls();
    // An unexpected number of calls comes back as text, so the comparison in the test fails with a
    // readable message.
    return calls.size() == 1 ? calls[0].image : "calls: " + std::to_string(calls.size());
  }

  // Uses the same helpers as the code under test, so these cases pin the name and the reason, not
  // the wording around them.
  static std::string refused(std::string_view name, std::string_view reason) {
    return std::string(programName(name)) + " failed: " + lookupFailure(name, reason) + " ";
  }
  static constexpr std::string_view relative =
      "cannot run executable found relative to current directory";
  static constexpr std::string_view notInPath = "executable file not found in %PATH%";

  FakeTools tools;
  TempDir temp;
  // Both variables are unset so that the settings of the machine do not decide the lookup; tests
  // that need them set their own values.
  ScopedEnv noCwd{"NoDefaultCurrentDirectoryInExePath", std::nullopt};
  ScopedEnv pathext{"PATHEXT", std::nullopt};
  // Declared after temp and so destroyed before it: Windows does not remove a folder that is still
  // a process's current directory.
  std::optional<ScopedCurrentDirectory> here;
};

TEST_F(Lookup, ACopyInTheCurrentDirectoryIsNeverRun) {
  tools.place(temp.path() / L"cwd" / L"tool.exe");
  ScopedEnv path("PATH", at("bin"));
  // The lookup stops with an error although bin, on PATH, has a usable copy; it does not quietly
  // move on to that one.
  EXPECT_EQ(outcome("tool.exe"), refused("tool.exe", relative));
  EXPECT_EQ(outcome("tool"), refused("tool", relative));
  {
    ScopedEnv path2("PATH", at("empty"));
    EXPECT_EQ(outcome("tool.exe"), refused("tool.exe", relative));
  }
  {
    // With this variable set the current directory drops out of the search, so the copy there no
    // longer blocks the one in bin.
    ScopedEnv noDefault("NoDefaultCurrentDirectoryInExePath", "");
    EXPECT_EQ(outcome("tool.exe"), at("bin\\tool.exe"));
  }
  // The same file reached through an absolute PATH entry, spelled otherwise.
  std::string cwd = at("cwd");
  // The cast matters because toupper is undefined for negative values, which a plain char can hold
  // for bytes above 127.
  for (char& c : cwd) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // An absolute entry for the folder lifts the refusal. The upper case and the "\.\" would defeat
  // a comparison of the paths as plain text.
  ScopedEnv path3("PATH", cwd + "\\.\\;" + at("bin"));
  EXPECT_TRUE(equalsIgnoringCase(outcome("tool.exe"), at("cwd\\tool.exe")));
}

TEST_F(Lookup, RelativePathEntriesOnlyLeadToAnAbsoluteOne) {
  tools.place(temp.path() / L"other" / L"tool.exe");
  // Relative entries start from cwd. "..\bin" alone is refused, but followed by the absolute bin
  // it leads to the same file, which then runs. "..\other" finds a different tool.exe first, so
  // the lookup is refused despite the bin after it. "..\empty" holds no match and changes nothing.
  const std::pair<std::string, std::string> cases[] = {
      {"..\\bin", refused("tool.exe", relative)},
      {"..\\bin;" + at("bin"), at("bin\\tool.exe")},
      {"..\\other;" + at("bin"), refused("tool.exe", relative)},
      {"..\\empty;" + at("bin"), at("bin\\tool.exe")},
  };
  for (const auto& [value, expected] : cases) {
    ScopedEnv path("PATH", value);
    EXPECT_EQ(outcome("tool.exe"), expected) << value;
  }
}

TEST_F(Lookup, PathEntries) {
  tools.place(temp.path() / L"semi;colon dir" / L"quoted.exe");
  // Empty entries are skipped, and a semicolon inside double quotes does not split: the value
  // yields just empty, "semi;colon dir" and bin, without their quotes.
  ScopedEnv path("PATH",
                 ";;\"" + at("empty") + "\";\"" + at("semi;colon dir") + "\";;" + at("bin") + ";");
  EXPECT_EQ(outcome("quoted.exe"), at("semi;colon dir\\quoted.exe"));
  EXPECT_EQ(outcome("tool"), at("bin\\tool.exe"));
  EXPECT_EQ(outcome("missing.exe"), refused("missing.exe", notInPath));
  ScopedEnv none("PATH", std::nullopt);
  EXPECT_EQ(outcome("tool.exe"), refused("tool.exe", notInPath));
}

TEST_F(Lookup, Extensions) {
  tools.place(temp.path() / L"bin" / L"tool.v2.exe");
  std::filesystem::create_directories(temp.path() / L"bin" / L"tool.com");  // not a file
  ScopedEnv path("PATH", at("bin"));
  // An extension given in the name is tried as it stands, so "tool.exe" is found even when PATHEXT
  // lists only .BAT. "tool.v2" has no file of that exact name and gets .exe appended. In the
  // second case the empty item and the "cmd" without a dot do not stop the search from reaching
  // .Exe.
  const std::tuple<std::optional<std::string_view>, std::string_view, std::string> cases[] = {
      {std::nullopt, "tool", at("bin\\tool.exe")},
      {".COM;;cmd;.Exe", "tool", at("bin\\tool.exe")},
      {".BAT", "tool", refused("tool", notInPath)},
      {".BAT", "tool.exe", at("bin\\tool.exe")},
      {std::nullopt, "tool.v2", at("bin\\tool.v2.exe")},
      {std::nullopt, "TOOL.EXE", at("bin\\TOOL.EXE")},
  };
  for (const auto& [value, program, expected] : cases) {
    ScopedEnv env("PATHEXT", value);
    const std::string ran = outcome(program);
    // Case is ignored because the path may carry the spelling of PATHEXT or of the caller, such as
    // "tool.Exe".
    EXPECT_TRUE(equalsIgnoringCase(ran, expected)) << program << ": " << ran;
  }
}

TEST_F(Lookup, FullPaths) {
  tools.place(temp.path() / L"bin" / L"tool.v2.exe");
  // PATH leads to a folder without programs, so whatever runs was found through the given path
  // alone.
  ScopedEnv path("PATH", at("empty"));
  EXPECT_EQ(outcome(at("bin\\tool")), at("bin\\tool.exe"));
  EXPECT_EQ(outcome(at("bin/tool.v2")), at("bin\\tool.v2.exe"));
  // A missing name that has an extension gets a different reason from one without, as the next
  // line shows.
  EXPECT_EQ(outcome(at("bin\\tool.txt")), refused(at("bin\\tool.txt"), "file does not exist"));
  EXPECT_EQ(outcome(at("bin\\nothing")), refused(at("bin\\nothing"), notInPath));
  // A path the caller writes relative on purpose is accepted; only a bare name that turns up in a
  // relative place is refused.
  EXPECT_EQ(outcome("..\\bin\\tool"), at("bin\\tool.exe"));
}

// The child gets its standard handles and nothing else that this process
// holds inheritable: a handle to a file made for this test, whose value the
// probe is told, does not reach it.
TEST_F(Runner, TheChildInheritsOnlyItsStandardHandles) {
  const std::string marker = "handed-to-nobody";
  const std::filesystem::path file = temp.path() / L"not for the child";
  test::writeFile(file, marker);
  // The TRUE marks the handle as inheritable; without it no child could get the handle and the
  // test would prove nothing.
  SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
  const UniqueFile held(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, &inheritable,
                                      OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  const std::filesystem::path probe = test::buildDir() / L"handle_probe.exe";
  // An inherited handle has the same value in the child, so the number is enough to look for it.
  // The marker goes along because an unrelated handle in the child could happen to have that
  // number.
  const std::string value = std::to_string(reinterpret_cast<std::uintptr_t>(held.get()));

  const Status result = run(str(probe), {value, marker});
  EXPECT_TRUE(result) << result.error().text;

  // The probe does see the handle when a child inherits everything.
  test::Launch everything;
  everything.program = probe;
  everything.args = {value, marker};
  const test::Outcome control = test::runProgram(everything);
  EXPECT_EQ(control.exitCode, 1u);
  EXPECT_TRUE(control.out.starts_with("inherited")) << control.out;
}

}  // namespace
}  // namespace tavrin
