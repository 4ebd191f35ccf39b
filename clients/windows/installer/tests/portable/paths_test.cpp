/*
 * Checks path handling on Windows paths as text. cleanPath turns slashes round, drops doubled
 * separators and resolves dots; joined paths and directory parts come out in the same clean form.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(Paths, Clean) {
  // A .. above a drive's root is dropped, but a relative path keeps it: a\..\..\b gives ..\b. C:
  // alone means the current directory on that drive, hence C:. and not C:\.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Program Files\\Tavrin", "C:\\Program Files\\Tavrin"},
      {"C:/Program Files/Tavrin", "C:\\Program Files\\Tavrin"},
      {"C:\\Program Files\\", "C:\\Program Files"},
      {"C:\\\\a\\\\b", "C:\\a\\b"},
      {"C:\\a\\.\\b\\..\\c", "C:\\a\\c"},
      {"C:\\..\\a", "C:\\a"},
      {"C:\\", "C:\\"},
      {"C:", "C:."},
      {"a\\..\\..\\b", "..\\b"},
      {"", "."},
      {".", "."},
      {"\\\\server\\share\\x\\..\\y", "\\\\server\\share\\y"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"Tavrin", "Tavrin"},
      // A relative path never cleans into a drive path.
      {"a\\..\\c:\\b", ".\\c:\\b"},
      {".\\a:", ".\\a:"},
      {"x:y\\..\\z", "x:z"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(cleanPath(in), out) << in;
}

TEST(Paths, Join) {
  EXPECT_EQ(joinPath({"C:\\Program Files", "Tavrin"}), "C:\\Program Files\\Tavrin");
  EXPECT_EQ(joinPath({"C:\\Program Files\\", "Tavrin"}), "C:\\Program Files\\Tavrin");
  EXPECT_EQ(joinPath({"C:\\Windows", "System32", "WindowsPowerShell", "v1.0", "powershell.exe"}),
            "C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
  EXPECT_EQ(joinPath({"", "Tavrin"}), "Tavrin");  // an unset variable leaves a relative path
  // Nothing but empty parts stays empty, where cleanPath would give a dot.
  EXPECT_EQ(joinPath({"", ""}), "");
  EXPECT_EQ(joinPath({"C:\\a", "..", "b"}), "C:\\b");
}

TEST(Paths, DirectoryPartAndLastElement) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"C:\\Program Files\\Tavrin", "C:\\Program Files", "Tavrin"},
      {"C:\\Program Files\\Tavrin\\", "C:\\Program Files\\Tavrin", "Tavrin"},
      {"C:\\Tavrin", "C:\\", "Tavrin"},
      {"Tavrin", ".", "Tavrin"},
      {"C:/x/powershell.EXE", "C:\\x", "powershell.EXE"},
      {"\\\\srv\\share\\Tavrin", "\\\\srv\\share\\", "Tavrin"},
  };
  // After a trailing separator the two do not split the path: directoryPart returns all before it,
  // Tavrin included, and lastElement returns Tavrin as well.
  for (const auto& [path, dir, last] : cases) {
    EXPECT_EQ(directoryPart(path), dir) << path;
    EXPECT_EQ(lastElement(path), last) << path;
  }
}

}  // namespace
}  // namespace tavrin
