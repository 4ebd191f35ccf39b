// Where a file of the embedded tree may be written: the paths a damaged
// index could hold, and the check that the target stays inside the install
// directory.
#include "base/payload_path.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(PayloadPath, RelativePaths) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"payload/Tavrin.exe", "Tavrin.exe"},
      {"payload/LICENSES/FRP-LICENSE.txt", "LICENSES\\FRP-LICENSE.txt"},
      {"payload/nested/..deep.txt", "nested\\..deep.txt"},
      {"payload/a/...", "a\\..."},
      {"payload/中文 名称.txt", "中文 名称.txt"},
      // Refused: no top, empty, "." and ".." elements.
      {"payload", ""},
      {"payload/", ""},
      {"other/a.txt", ""},
      {"payloadx/a.txt", ""},
      {"payload//a.txt", ""},
      {"payload/a/", ""},
      {"payload/./a.txt", ""},
      {"payload/a/./b.txt", ""},
      {"payload/..", ""},
      {"payload/a/../../x.dll", ""},
      {"payload/a/..", ""},
      // Backslashes would be separators, colons a drive or a stream.
      {"payload/a\\..\\..\\Windows\\x.dll", ""},
      {"payload/a\\b.txt", ""},
      {"payload/C:x.dll", ""},
      {"payload/a/C:", ""},
      {"payload/a.txt:stream", ""},
      // A name beginning with two dots directly under the top.
      {"payload/..top.txt", ""},
  };
  for (const auto& [path, relative] : cases) EXPECT_EQ(payloadRelativePath(path), relative) << path;
}

TEST(PayloadPath, TargetsInsideTheInstallDirectory) {
  const std::string_view root = "C:\\Program Files\\Tavrin";
  const std::tuple<std::string_view, std::string_view, bool> cases[] = {
      {"C:\\Program Files\\Tavrin\\a.txt", root, true},
      {"C:\\Program Files\\Tavrin\\LICENSES\\a.txt", root, true},
      {"C:\\Program Files\\Tavrin\\LICENSES\\..\\a.txt", root, true},
      {"C:\\Program Files\\Tavrin", root, false},
      {"C:\\Program Files\\Tavrin\\", root, false},
      {"C:\\Program Files\\TavrinX\\a.txt", root, false},
      {"C:\\Program Files\\Tavrin\\..\\a.txt", root, false},
      {"C:\\Windows\\x.dll", root, false},
      {"D:\\Program Files\\Tavrin\\a.txt", root, false},
      {"C:\\Program Files\\Tavrin\\a.txt", "C:\\Program Files\\Tavrin\\", true},
      {"C:\\a.txt", "C:\\", true},
      {"Tavrin\\a.txt", "Tavrin", true},
  };
  for (const auto& [target, base, inside] : cases) {
    EXPECT_EQ(liesBelow(target, base), inside) << target << " in " << base;
  }
}

}  // namespace
}  // namespace tavrin
