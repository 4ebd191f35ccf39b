// Removing one entry and removing a tree, on real files.
#include "host/files/remove.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "support/held_file.h"
#include "support/process.h"
#include "support/folder_swap.h"
#include "support/tree_files.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::string text(const fs::path& path) { return narrow(path.wstring()); }

void makeReadOnly(const fs::path& path) {
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY)) << text(path);
}

TEST(RemoveEntry, FilesEmptyDirectoriesAndReadOnlyFiles) {
  test::TempDir dir;
  const fs::path file = dir.path() / L"file.txt", empty = dir.path() / L"empty",
                 readOnly = dir.path() / L"只读.txt";
  test::writeFile(file, "x");
  fs::create_directory(empty);
  test::writeFile(readOnly, "x");
  makeReadOnly(readOnly);
  for (const fs::path& path : {file, empty, readOnly}) {
    const Status s = removeEntry(text(path));
    EXPECT_TRUE(s) << s.error().text;
    EXPECT_FALSE(fs::exists(path)) << text(path);
  }
}

TEST(RemoveEntry, ErrorsNameThePathAndCarryTheSystemsMessage) {
  test::TempDir dir;
  const fs::path full = dir.path() / L"full", missing = dir.path() / L"missing",
                 held = dir.path() / L"held.dll";
  test::writeFile(full / L"inside.txt", "x");
  test::writeFile(held, "x");
  test::HeldFile holder(held);
  ASSERT_TRUE(holder.holding());
  struct Case {
    fs::path path;
    DWORD code;
  };
  const Case cases[] = {
      {full, ERROR_DIR_NOT_EMPTY},        // a directory: RemoveDirectoryW's answer
      {missing, ERROR_FILE_NOT_FOUND},    // both calls agree
      {held, ERROR_SHARING_VIOLATION},    // a file: DeleteFileW's answer
  };
  for (const Case& c : cases) {
    const Status s = removeEntry(text(c.path));
    ASSERT_FALSE(s) << text(c.path);
    EXPECT_EQ(s.error().text, "remove " + text(c.path) + ": " + winErrorText(c.code));
    EXPECT_EQ(errorCode(s.error()), c.code);
  }
  EXPECT_TRUE(fs::exists(full / L"inside.txt"));
  EXPECT_TRUE(fs::exists(held));
}

TEST(RemoveTree, RemovesEverythingReadOnlyFilesToo) {
  test::TempDir dir;
  const fs::path root = dir.path() / L"TavrinTunnel";
  for (const wchar_t* file : {L"a.conf", L"sub\\b.conf", L"sub\\deeper\\c.conf", L"数据\\d"})
    test::writeFile(root / file, "x");
  fs::create_directories(root / L"empty\\emptier");
  makeReadOnly(root / L"sub\\deeper\\c.conf");
  makeReadOnly(root / L"a.conf");
  test::writeFile(dir.path() / L"TavrinTunnel2\\keep", "x");

  const Status s = removeTree(text(root));
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_FALSE(fs::exists(root));
  EXPECT_TRUE(fs::exists(dir.path() / L"TavrinTunnel2\\keep"));
}

TEST(RemoveTree, MissingPathOrParentAndPlainFiles) {
  test::TempDir dir;
  test::writeFile(dir.path() / L"file", "x");
  for (const fs::path& path : {dir.path() / L"missing", dir.path() / L"missing\\below",
                               dir.path() / L"file"}) {
    const Status s = removeTree(text(path));
    EXPECT_TRUE(s) << s.error().text;
  }
  EXPECT_FALSE(fs::exists(dir.path() / L"file"));
}

TEST(RemoveTree, NamesThatPathParsingRewritesLongPathsAndAnEmptyFolder) {
  test::TreeDir dir;
  const fs::path root = dir.path() / L"TavrinTunnel";
  std::wstring deep;
  for (int i = 0; i < 6; ++i) deep += std::wstring(50, static_cast<wchar_t>(L'p' + i)) + L"\\";
  for (const std::wstring& name : {std::wstring(L"x."), std::wstring(L"y "), std::wstring(L"d.\\z "),
                                   std::wstring(L"e \\f."), std::wstring(L"empty\\"),
                                   std::wstring(L"ro."), deep + L"deep. "})
    test::make(root, name);
  makeReadOnly(L"\\\\?\\" + (root / L"ro.").wstring());
  test::make(dir.path(), L"TavrinTunnel.\\keep");  // beside it, a name it loses its dot in

  const Status s = removeTree(text(root));
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_FALSE(test::exists(root));
  EXPECT_TRUE(test::exists(dir.path() / L"TavrinTunnel.\\keep"));
}

TEST(RemoveTree, AFolderSwappedAfterTheListingIsNotFollowedAndTheTreeIsNotGone) {
  test::TreeDir dir;
  const fs::path root = dir.path() / L"TavrinTunnel";
  const test::FolderSwap swap(root, root / L"A");
  const Status s = removeTree(text(root), swap.whenListed());
  // What took A's name is never entered: it keeps every file, and the tree
  // is not gone, which is the error. (On Windows the folder the walk opened
  // goes, wherever it was moved, and the error names the tree with "not
  // empty". Wine opens an entry again by the name it was first opened by,
  // which now leads into the other folder: the deletion refuses that entry
  // and the error names it.)
  ASSERT_FALSE(s);
  const bool refused = s.error().text == "remove " + text(root / L"A\\f1") +
                                             ": another entry has taken its name";
  EXPECT_TRUE(refused || errorCode(s.error()) == ERROR_DIR_NOT_EMPTY) << s.error().text;
  EXPECT_TRUE(swap.othersUntouched());
}

TEST(RemoveTree, GoesOnPastAnErrorAndReturnsTheFirst) {
  test::TempDir dir;
  const fs::path root = dir.path() / L"Tavrin";
  for (const wchar_t* file : {L"a", L"b\\held-1", L"b\\x", L"c\\held-2", L"c\\y", L"d\\z"})
    test::writeFile(root / file, "x");
  test::HeldFile first(root / L"b\\held-1"), second(root / L"c\\held-2");
  ASSERT_TRUE(first.holding() && second.holding());

  const Status s = removeTree(text(root));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text,
            "remove " + text(root / L"b\\held-1") + ": " + winErrorText(ERROR_SHARING_VIOLATION));
  // Everything else is gone; only the held files and the directories above
  // them stay.
  std::vector<std::wstring> left;
  for (const auto& e : fs::recursive_directory_iterator(root))
    left.push_back(fs::relative(e.path(), root).wstring());
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::wstring>{L"b", L"b\\held-1", L"c", L"c\\held-2"}));
}

// Attributes belong to the file, not to the name: a read-only file outside
// the tree, hard-linked inside it, keeps its attribute. Where deleting the
// name needs the attribute cleared (Wine; Windows before 10 version 1809),
// that name stays and is the error; a read-only file with no other name
// goes as before.
TEST(RemoveTree, AReadOnlyFileOutsideTheTreeHardLinkedInsideKeepsItsAttribute) {
  test::TreeDir dir;
  const fs::path outside = dir.path() / L"system.dll", root = dir.path() / L"TavrinTunnel";
  test::writeFile(outside, "outside");
  test::writeFile(root / L"own.txt", "own");
  constexpr DWORD readOnly = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(::SetFileAttributesW(outside.c_str(), readOnly));
  ASSERT_TRUE(::SetFileAttributesW((root / L"own.txt").c_str(), readOnly));
  ASSERT_TRUE(::CreateHardLinkW((root / L"planted.dll").c_str(), outside.c_str(), nullptr))
      << ::GetLastError();

  const Status s = removeTree(text(root));
  EXPECT_EQ(::GetFileAttributesW(outside.c_str()), readOnly);
  EXPECT_EQ(test::contents(outside), "outside");
  EXPECT_FALSE(test::exists(root / L"own.txt"));
  if (s) {
    EXPECT_FALSE(test::exists(root));
  } else {
    EXPECT_EQ(s.error().text,
              "remove " + text(root / L"planted.dll") + ": " + winErrorText(ERROR_ACCESS_DENIED));
    EXPECT_EQ(test::entriesBelow(root), std::vector<std::wstring>{L"planted.dll"});
  }
}

// Every process holds its current folder open without sharing deletion.
// Folders are only listed without asking to delete them, so everything
// else goes, that folder's contents included; the folder itself stays and
// is the error.
TEST(RemoveTree, AFolderThatIsAnotherProgramsCurrentFolderIsEmptiedAndNamed) {
  test::TreeDir dir;
  const fs::path root = dir.path() / L"TavrinTunnel";
  for (const wchar_t* file : {L"a\\x", L"b\\held", L"b\\inner\\y", L"c\\z"}) test::make(root, file);
  test::make(dir.path(), L"outside.txt");
  test::HeldFile worker(dir.path() / L"outside.txt", FILE_SHARE_READ, root / L"b");
  ASSERT_TRUE(worker.holding());

  const Status s = removeTree(text(root));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text,
            "remove " + text(root / L"b") + ": " + winErrorText(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(test::entriesBelow(root), std::vector<std::wstring>{L"b\\"});
}

}  // namespace
}  // namespace tavrin
