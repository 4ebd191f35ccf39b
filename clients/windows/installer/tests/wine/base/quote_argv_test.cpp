// The quoting rule checked against Windows' own splitter.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <gtest/gtest.h>

#include "base/quote.h"
#include "host/win/handles.h"
#include "host/win/wide.h"

namespace tavrin {
namespace {

std::vector<std::string> splitBySystem(const std::string& commandLine) {
  int argc = 0;
  // The system returns the pointers and their strings in one block that `argv` owns, so each
  // argument is copied out before the return.
  UniqueLocal argv(::CommandLineToArgvW(wide(commandLine).c_str(), &argc));
  std::vector<std::string> out;
  auto* args = static_cast<wchar_t**>(argv.get());
  for (int i = 0; i < argc; ++i) out.push_back(narrow(args[i]));
  return out;
}

TEST(QuoteArgv, CommandLineToArgvWGivesBackEveryArgument) {
  // An argument such as `trail space\` needs quotes, and its last backslash must be doubled or it
  // would escape the closing quote.
  const std::vector<std::string> args = {
      "",  "plain", "with space", "tab\there", "quote\"inside", "\"", "\\", "trail\\",
      "trail space\\", "a\\\\\"b", "\\\\server\\share", "C:\\Program Files\\Tavrin\\",
      "安装 程序", "-owner-sid", "S-1-5-21-0-0-0-1000", "back\\\\\\\"slash quote", "  ",
  };
  // Windows splits the program name by simpler rules, without backslash escapes, so a plain name
  // takes that place.
  std::vector<std::string> elements{"prog.exe"};
  elements.insert(elements.end(), args.begin(), args.end());
  const std::vector<std::string> back = splitBySystem(joinCommandLine(elements));
  EXPECT_EQ(back, elements);
}

}  // namespace
}  // namespace tavrin
