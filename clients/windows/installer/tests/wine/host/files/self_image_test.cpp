// The program's own file, held from its start, and the copy written from it.
#include "host/files/self_image.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "host/files/files.h"
#include "host/files/replace_file.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "support/process.h"
#include "support/tree_files.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::utf8;

UniqueFile openForImage(const fs::path& path) {
  return UniqueFile(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_EXECUTE, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
}

TEST(SelfImage, HeldFromTheStartNobodyCanRenameIt) {
  const Result<SelfImage> self = pinSelfImage();
  ASSERT_TRUE(self) << self.error().text;
  EXPECT_EQ(self->path, *selfPath());
  const fs::path path = wide(self->path);
  EXPECT_FALSE(::MoveFileExW(path.c_str(), (path.wstring() + L".aside").c_str(), 0));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// The loader's own comparison: the file the process runs from, never a
// copy with the same bytes.
TEST(SelfImage, OnlyTheFileTheProcessWasLoadedFromIsTheImage) {
  test::TempDir dir;
  const fs::path copy = dir.path() / L"copy.exe";
  fs::copy_file(test::buildDir() / L"host_files_tests.exe", copy);
  test::writeFile(dir.path() / L"decoy.exe", "decoy");
  const HMODULE image = ::GetModuleHandleW(nullptr);
  EXPECT_TRUE(isLoadedImage(image, openForImage(test::buildDir() / L"host_files_tests.exe").get()));
  EXPECT_FALSE(isLoadedImage(image, openForImage(copy).get()));
  EXPECT_FALSE(isLoadedImage(image, openForImage(dir.path() / L"decoy.exe").get()));
}

// Renamed before it could be held, and a copy of the same bytes put at its
// name: the file there now is refused.
TEST(SelfImage, AFileSwappedInBeforeTheStartIsRefused) {
  test::TempDir dir;
  const fs::path program = dir.path() / L"pin_self.exe";
  fs::copy_file(test::buildDir() / L"pin_self.exe", program);
  test::Launch launch;
  launch.program = program;
  const test::Outcome held = test::runProgram(launch);
  EXPECT_EQ(held.exitCode, 0u) << held.err;
  launch.args = {"swap"};
  const test::Outcome swapped = test::runProgram(launch);
  EXPECT_EQ(swapped.exitCode, 1u);
  EXPECT_EQ(swapped.err, "open " + utf8(program) + ": not the file of the running program\n");
}

TEST(ReplaceFileFrom, TheTargetIsTheOldFileOrTheWholeNewOne) {
  test::TempDir dir;
  const fs::path source = dir.path() / L"source.exe", folder = dir.path() / L"Tavrin",
                 target = folder / L"Tavrin-Setup.exe";
  std::string bytes(70000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 97);
  test::writeFile(source, bytes);
  const UniqueFile from(::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(from);

  // A target that cannot be replaced (here a folder with a file in it)
  // stays as it was, and the temporary file goes.
  test::writeFile(target / L"inside", "x");
  Status s = replaceFileFrom(from.get(), utf8(source), utf8(target));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text.rfind("open " + utf8(target) + ": ", 0), 0u) << s.error().text;
  EXPECT_EQ(test::entriesBelow(folder),
            (std::vector<std::wstring>{L"Tavrin-Setup.exe\\", L"Tavrin-Setup.exe\\inside"}));
  fs::remove_all(target);

  test::writeFile(target, "an older copy");
  // A source that fails half way (here at its first read) leaves the older
  // copy whole, byte for byte, and nothing beside it.
  const UniqueFile unreadable(::CreateFileW(source.c_str(), FILE_READ_ATTRIBUTES,
                                            FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(unreadable);
  s = replaceFileFrom(unreadable.get(), utf8(source), utf8(target));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text.rfind("read " + utf8(source) + ": ", 0), 0u) << s.error().text;
  EXPECT_EQ(test::readFile(target), "an older copy");
  EXPECT_EQ(test::entriesBelow(folder), std::vector<std::wstring>{L"Tavrin-Setup.exe"});

  s = replaceFileFrom(from.get(), utf8(source), utf8(target));
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_TRUE(test::readFile(target) == bytes);
  EXPECT_EQ(test::entriesBelow(folder), std::vector<std::wstring>{L"Tavrin-Setup.exe"});
}

}  // namespace
}  // namespace tavrin
