/*
 * Pins down the text rules behind finding and starting a program: splitting the extension and
 * directory lists, taking paths apart, wording failures and exit codes, and filtering environment
 * entries. The tests share no state, and each compares results for plain strings.
 */
#include "base/command.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

using Strings = std::vector<std::string>;

TEST(Command, ExecutableExtensions) {
  // An empty list gives the four defaults, but ";" is not empty and gives none. Entries are
  // lower-cased, gain a missing dot and are dropped when blank: "EXE;;.Cmd;" gives .exe and .cmd.
  const std::pair<std::string, Strings> cases[] = {
      {"", {".com", ".exe", ".bat", ".cmd"}},
      {".COM;.EXE;.BAT;.CMD;.VBS;.JS", {".com", ".exe", ".bat", ".cmd", ".vbs", ".js"}},
      {"EXE;;.Cmd;", {".exe", ".cmd"}},
      {";", {}},
  };
  for (const auto& [pathext, exts] : cases) EXPECT_EQ(executableExtensions(pathext), exts) << pathext;
}

TEST(Command, PathDirectories) {
  // Quotes are removed and shield the semicolons between them, an unclosed one up to the end of
  // the text. An entry of only two quotes becomes empty and is dropped.
  const std::pair<std::string, Strings> cases[] = {
      {"", {}},
      {"C:\\Windows\\system32;C:\\Windows", {"C:\\Windows\\system32", "C:\\Windows"}},
      {";;C:\\bin;;", {"C:\\bin"}},
      {"\"C:\\a;b\";C:\\c", {"C:\\a;b", "C:\\c"}},
      {"C:\\Program \"Files\";\"\";x", {"C:\\Program Files", "x"}},
      {"\"C:\\open;quote", {"C:\\open;quote"}},
      {"..\\rel;.", {"..\\rel", "."}},
  };
  for (const auto& [path, dirs] : cases) EXPECT_EQ(pathDirectories(path), dirs) << path;
}

TEST(Command, NamesAndExtensions) {
  EXPECT_EQ(programName("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"),
            "powershell.exe");
  EXPECT_EQ(programName("a/b\\PowerShell.EXE"), "PowerShell.EXE");
  EXPECT_EQ(programName("icacls.exe"), "icacls.exe");
  EXPECT_EQ(programName("C:\\dir\\"), "");

  // Only a dot after the last slash, backslash or colon counts: in "C:a.b:c" it stands before the
  // last colon, so there is no extension. A final dot is itself one.
  const std::pair<std::string, std::string> cases[] = {
      {"tool", ""},         {"tool.exe", ".exe"},       {"tool.v2", ".v2"},
      {"a.b\\tool", ""},    {"a.b/tool", ""},           {"C:.x", ".x"},
      {"C:a.b:c", ""},      {"C:\\x\\tool.ps1.exe", ".exe"}, {"tool.", "."},
  };
  for (const auto& [path, ext] : cases) EXPECT_EQ(extension(path), ext) << path;
}

TEST(Command, AbsolutePaths) {
  for (const char* path :
       {"C:\\", "C:\\Windows", "c:/x", "\\\\server\\share", "\\\\server\\share\\x"}) {
    EXPECT_TRUE(isAbsolutePath(path)) << path;
  }
  // "C:Windows" still depends on the drive's current directory and "\Windows" on the current
  // drive; a network path needs a share after its server.
  for (const char* path : {"", "C:", "C:Windows", "\\Windows", "/x", "Windows", ".", "..\\bin",
                           "\\\\server"}) {
    EXPECT_FALSE(isAbsolutePath(path)) << path;
  }
}

TEST(Command, LookupFailureQuotesTheName) {
  EXPECT_EQ(lookupFailure("icacls.exe", "executable file not found in %PATH%"),
            "exec: \"icacls.exe\": executable file not found in %PATH%");
  EXPECT_EQ(lookupFailure("C:\\a\"b", "file does not exist"),
            "exec: \"C:\\\\a\\\"b\": file does not exist");
}

TEST(Command, ExitStatusText) {
  // Decimal ends at 65535; from 65536 on the code is written in hexadecimal.
  const std::pair<std::uint32_t, std::string> cases[] = {
      {0, "exit status 0"},         {65535, "exit status 65535"},
      {65536, "exit status 0x10000"}, {0xFFFFFFFF, "exit status 0xffffffff"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(exitStatusText(code), text) << code;
}

TEST(Command, LastOccurrenceOfANameWins) {
  // Names match whatever their case, and the survivor keeps its own place: path=c stays after
  // TEMP=t. The =C: and =D: entries do not replace each other, although both begin with "=".
  EXPECT_EQ(lastOccurrences({"=C:=C:\\x", "Path=a", "TEMP=t", "PATH=b", "path=c", "=D:=D:\\"}),
            (Strings{"=C:=C:\\x", "TEMP=t", "path=c", "=D:=D:\\"}));
  EXPECT_EQ(lastOccurrences({"A=1", "A=2", "AB=3", "a=", "NOVALUE"}),
            (Strings{"AB=3", "a=", "NOVALUE"}));
}

TEST(Command, PowershellGetsOnlyTheSystemModulePath) {
  const std::string modules = "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\Modules";
  // Only the whole name before the first "=" counts, in any case, so the entry without "=" stays.
  // The system's value goes last.
  EXPECT_EQ(powershellEnvironment({"A=1", "PSModulePath=C:\\evil", "psmodulepath=x", "PSMODULEPATH",
                                   "PSModulePathX=keep", "B=PSModulePath=y"},
                                  modules),
            (Strings{"A=1", "PSMODULEPATH", "PSModulePathX=keep", "B=PSModulePath=y",
                     "PSModulePath=" + modules}));
  EXPECT_EQ(powershellEnvironment({}, modules), (Strings{"PSModulePath=" + modules}));
}

}  // namespace
}  // namespace tavrin
