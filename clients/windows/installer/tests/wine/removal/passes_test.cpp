// The two passes over the install directory, on real files, with the tree
// changed in the middle of a pass.
#include "removal/install_walk.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/win/win_error.h"
#include "support/folder_swap.h"
#include "support/tree_files.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::utf8;

// Runs `change` when the directory `at` has been listed.
WalkHook when(const fs::path& at, std::function<void()> change) {
  return [path = utf8(at), change](const WalkEntry& directory) {
    if (directory.path() == path) change();
  };
}

TEST(FirstPass, RemovesFilesLeavesDirectoriesAndGoesOnPastEntriesThatVanished) {
  test::TreeDir dir;
  const fs::path root = dir.path() / L"Tavrin";
  for (const wchar_t* file : {L"a", L"b", L"c\\x", L"d", L"e\\y", L"f"}) test::make(root, file);
  // Once the top is listed, another program removes b and all of c: both
  // vanish before they are reached.
  const Status s = removeFiles(utf8(root), RunningCopy(nullptr),
                               when(root, [&] {
                                 test::erase(root / L"b");
                                 test::erase(root / L"c");
                               }));
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(test::entriesBelow(root), (std::vector<std::wstring>{L"e\\"}));
}

TEST(FirstPass, MissingInstallDirectoryIsSuccess) {
  test::TreeDir dir;
  const Status s = removeFiles(utf8(dir.path() / L"Tavrin"), RunningCopy(nullptr));
  EXPECT_TRUE(s) << s.error().text;
}

// What an elevated removal must never do: follow a folder that was swapped
// after it was listed. Wine cannot make the junction an attacker would put
// there; a folder of the same name holding other files stands in for it.
TEST(FirstPass, AFolderSwappedAfterTheListingIsNotFollowed) {
  test::TreeDir dir;
  const fs::path root = dir.path() / L"Tavrin";
  test::make(root, L"B");
  const test::FolderSwap swap(root, root / L"A");
  const Status s = removeFiles(utf8(root), RunningCopy(nullptr), swap.whenListed());
  // The folder that took A's name keeps every file. (The files of the
  // folder the pass opened go with it on Windows, wherever it was moved,
  // and the pass succeeds. Wine opens a file again, to delete it, by the
  // name it was first opened by, which now leads into the other folder:
  // the pass refuses that file and stops there.)
  EXPECT_TRUE(swap.othersUntouched());
  if (s) {
    EXPECT_FALSE(test::exists(root / L"B"));
  } else {
    EXPECT_EQ(s.error().text, "remove " + utf8(root / L"A\\f1") + ": another entry has taken its name");
  }
}

TEST(SecondPass, AnEntryLeftIsAnErrorNamingIt) {
  test::TreeDir dir;
  const fs::path root = dir.path() / L"Tavrin";
  for (const wchar_t* d : {L"sub\\", L"sub\\inner\\", L"other\\"}) test::make(root, d);
  // A file appears in sub after sub was listed: sub cannot go, nor root.
  const Status s = removeRest(utf8(root), RunningCopy(nullptr), when(root / L"sub", [&] { test::make(root, L"sub\\late"); }));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "remove " + utf8(root / L"sub") + ": " + winErrorText(ERROR_DIR_NOT_EMPTY));
  EXPECT_EQ(test::entriesBelow(root), (std::vector<std::wstring>{L"sub\\", L"sub\\late"}));
}

TEST(SecondPass, OnlyTheRunningProgramAndTheDirectoriesAboveItStay) {
  test::TreeDir dir;
  const fs::path root = dir.path() / L"Tavrin";
  for (const wchar_t* d : {L"x\\y\\", L"bin\\deeper\\Tavrin-Setup.exe", L"bin\\deeper\\z\\"})
    test::make(root, d);
  // Known by identity, however the path the program was started by is
  // spelled.
  const UniqueFile running(::CreateFileW((root / L"BIN\\deeper\\tavrin-setup.EXE").c_str(),
                                         GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                         nullptr));
  ASSERT_TRUE(running);
  const Status s = removeRest(utf8(root), RunningCopy(running.get()));
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(test::entriesBelow(root),
            (std::vector<std::wstring>{L"bin\\", L"bin\\deeper\\", L"bin\\deeper\\Tavrin-Setup.exe"}));
}

}  // namespace
}  // namespace tavrin
