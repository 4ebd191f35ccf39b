// Install checks the install, data and tunnel directories and holds them
// while it sets their access rules and fills them. A held directory cannot
// be renamed or deleted, so nobody can put a link in its place meanwhile;
// it still takes new files. (Wine cannot make links: that a symbolic link
// or junction is refused is decided from its attributes and reparse tag,
// which tests/portable/file_entry_test.cpp covers.)
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "host/entries.h"
#include "host/wide.h"
#include "host/win_error.h"
#include "support/process.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::string text(const fs::path& path) { return narrow(path.wstring()); }

TEST(HoldDirectory, NeitherRenamedNorDeletedWhileHeldButFilesGoIn) {
  test::TempDir dir;
  const fs::path held = dir.path() / L"数据", moved = dir.path() / L"moved";
  fs::create_directory(held);
  {
    Result<UniqueFile> handle = holdDirectory(text(held));
    ASSERT_TRUE(handle) << handle.error().text;
    EXPECT_FALSE(::MoveFileExW(held.c_str(), moved.c_str(), 0));
    EXPECT_FALSE(::RemoveDirectoryW(held.c_str()));
    EXPECT_TRUE(fs::is_directory(held));
    test::writeFile(held / L"file.txt", "x");
    EXPECT_EQ(test::readFile(held / L"file.txt"), "x");
    fs::remove(held / L"file.txt");
  }
  EXPECT_TRUE(::MoveFileExW(held.c_str(), moved.c_str(), 0));
  EXPECT_TRUE(::RemoveDirectoryW(moved.c_str()));
}

TEST(HoldDirectory, AnythingButADirectoryIsRefused) {
  test::TempDir dir;
  const fs::path file = dir.path() / L"file", missing = dir.path() / L"missing";
  test::writeFile(file, "x");
  const std::pair<fs::path, std::string> cases[] = {
      {file, "open " + text(file) + ": not a directory"},
      {missing, "open " + text(missing) + ": " + winErrorText(ERROR_FILE_NOT_FOUND)},
  };
  for (const auto& [path, error] : cases) {
    const Result<UniqueFile> handle = holdDirectory(text(path));
    ASSERT_FALSE(handle) << text(path);
    EXPECT_EQ(handle.error().text, error);
  }
}

}  // namespace
}  // namespace tavrin
