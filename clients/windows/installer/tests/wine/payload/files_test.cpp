// Directory creation, whole-file writes and the program's own path, against
// Wine's real file system.
#include "host/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "host/handles.h"
#include "host/wide.h"
#include "host/win_error.h"
#include "support/process.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::string text(const fs::path& path) { return narrow(path.wstring()); }

DWORD attributesOf(const fs::path& path) { return ::GetFileAttributesW(path.c_str()); }

TEST(CreateDirectories, MakesEveryMissingAncestorAndAcceptsExistingOnes) {
  test::TempDir dir;
  const fs::path deep = dir.path() / L"a" / L"b 二" / L"c";
  ASSERT_TRUE(createDirectories(text(deep)));
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_TRUE(createDirectories(text(deep)));
  EXPECT_TRUE(createDirectories(text(dir.path() / L"a")));
  // A trailing separator names the same directory.
  EXPECT_TRUE(createDirectories(text(dir.path() / L"x" / L"y") + "\\"));
  EXPECT_TRUE(fs::is_directory(dir.path() / L"x" / L"y"));
}

TEST(CreateDirectories, AFileInTheWayIsNotADirectory) {
  test::TempDir dir;
  test::writeFile(dir.path() / L"f", "x");
  const Status self = createDirectories(text(dir.path() / L"f"));
  ASSERT_FALSE(self);
  EXPECT_EQ(self.error().text, "mkdir " + text(dir.path() / L"f") + ": not a directory");

  const Status below = createDirectories(text(dir.path() / L"f" / L"sub" / L"deeper"));
  ASSERT_FALSE(below);
  EXPECT_EQ(below.error().text, "mkdir " + text(dir.path() / L"f") + ": not a directory");
  EXPECT_EQ(test::readFile(dir.path() / L"f"), "x");
}

TEST(CreateDirectories, SystemErrorsCarryTheirCode) {
  // A drive letter that no Wine prefix maps.
  const Status status = createDirectories("B:\\tavrin\\x");
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().text.starts_with("mkdir B:\\"));
  EXPECT_NE(errorCode(status.error()), 0u);
}

TEST(WriteWholeFile, CreatesANormalFileWithTheExactBytes) {
  test::TempDir dir;
  const fs::path path = dir.path() / L"新.bin";
  const std::string bytes("a\0b\r\n\xff", 6);
  ASSERT_TRUE(writeWholeFile(text(path), bytes));
  EXPECT_EQ(test::readFile(path), bytes);
  EXPECT_EQ(attributesOf(path) & FILE_ATTRIBUTE_READONLY, 0u);

  ASSERT_TRUE(writeWholeFile(text(dir.path() / L"empty"), ""));
  EXPECT_TRUE(fs::exists(dir.path() / L"empty"));
  EXPECT_EQ(fs::file_size(dir.path() / L"empty"), 0u);
}

TEST(WriteWholeFile, TruncatesAnExistingFileAndKeepsItsAttributes) {
  test::TempDir dir;
  const fs::path path = dir.path() / L"old.txt";
  test::writeFile(path, std::string(10000, 'o'));
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  ASSERT_TRUE(writeWholeFile(text(path), "new"));
  EXPECT_EQ(test::readFile(path), "new");
  EXPECT_EQ(attributesOf(path) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});
}

TEST(WriteWholeFile, ErrorsNameTheOperationAndThePath) {
  test::TempDir dir;
  const fs::path sub = dir.path() / L"sub";
  fs::create_directory(sub);
  const fs::path locked = dir.path() / L"locked";
  test::writeFile(locked, "keep");
  UniqueFile hold(::CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(hold);

  struct Case {
    fs::path path;
    std::string expected;
  } cases[] = {
      {sub, "open " + text(sub) + ": is a directory"},
      {locked, "open " + text(locked) + ": " + winErrorText(ERROR_SHARING_VIOLATION)},
      {dir.path() / L"none" / L"f", "open " + text(dir.path() / L"none" / L"f") + ": " +
                                         winErrorText(ERROR_PATH_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    const Status status = writeWholeFile(text(c.path), "x");
    ASSERT_FALSE(status) << text(c.path);
    EXPECT_EQ(status.error().text, c.expected);
  }
  hold.reset();
  EXPECT_EQ(test::readFile(locked), "keep");
  EXPECT_TRUE(isNotFound(writeWholeFile(text(dir.path() / L"none" / L"f"), "x").error()));
}

TEST(SelfPath, IsTheRunningExecutable) {
  const Result<std::string> self = selfPath();
  ASSERT_TRUE(self);
  EXPECT_EQ(*self, text(test::buildDir() / L"payload_tests.exe"));
}

}  // namespace
}  // namespace tavrin
