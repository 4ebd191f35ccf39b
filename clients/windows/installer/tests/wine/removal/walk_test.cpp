// The walk over the install directory and the first pass's step, on real
// files.
#include "removal/install_walk.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "host/wide.h"
#include "support/process.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

// The walk takes and reports paths as narrow strings, so expected paths go through the same
// conversion before they are compared.
std::string text(const fs::path& path) { return narrow(path.wstring()); }

TEST(Walk, DirectoriesComeBeforeTheirContentsInByteOrderOfUtf8Names) {
  test::TempDir dir;
  const fs::path root = dir.path() / L"Tavrin";
  for (const wchar_t* file : {L"b", L"a", L"Z", L"é", L"安装", L"c\\y", L"c\\x", L"B2\\k"})
    test::writeFile(root / file, "x");
  std::vector<std::string> seen;
  const Status s = walk(text(root), [&](const std::string& path, const FileEntry* entry,
                                        const Error* error) {
    EXPECT_EQ(error, nullptr) << path;
    // Cutting off the root's own length leaves the path relative to it: the root itself becomes "
    // dir" and the file x in c becomes "\c\x".
    seen.push_back(path.substr(text(root).size()) + (isDirectory(*entry) ? " dir" : ""));
    return success();
  });
  ASSERT_TRUE(s) << s.error().text;
  // "B2" < "Z" < "a" < ... < "é" (0xC3) < "安" (0xE5): bytes, not letters.
  EXPECT_EQ(seen, (std::vector<std::string>{" dir", "\\B2 dir", "\\B2\\k", "\\Z", "\\a", "\\b",
                                            "\\c dir", "\\c\\x", "\\c\\y", "\\é", "\\安装"}));
}

TEST(Walk, MissingRootGoesToTheVisitorAsAnErrorAndAVisitorErrorEndsTheWalk) {
  test::TempDir dir;
  const fs::path root = dir.path() / L"Tavrin";
  // Only the temporary directory exists at this point, so the walk has no root to list and the
  // visitor's single call carries the error in place of an entry.
  int calls = 0;
  Status s = walk(text(root), [&](const std::string& path, const FileEntry* entry,
                                  const Error* error) {
    ++calls;
    EXPECT_EQ(path, text(root));
    EXPECT_EQ(entry, nullptr);
    EXPECT_TRUE(error != nullptr && isNotFound(*error));
    return fail("stop");
  });
  EXPECT_EQ(calls, 1);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "stop");

  // Writing these files brings the root into being, so the second walk over the same path gets
  // past it to real entries.
  for (const wchar_t* file : {L"a", L"b", L"c"}) test::writeFile(root / file, "x");
  std::vector<std::string> seen;
  s = walk(text(root), [&](const std::string& path, const FileEntry*, const Error*) {
    seen.push_back(path);
    // The backslash in the suffix ties the match to an entry named exactly b, not to any name that
    // ends in b.
    return path.ends_with("\\b") ? fail("stop at b") : success();
  });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "stop at b");
  // The three are the root, a and b: the root counts as a visit, and b is recorded before its
  // error is returned.
  EXPECT_EQ(seen.size(), 3u) << "c is never visited";
}

TEST(FirstPass, RemovesFilesLeavesDirectoriesAndGoesOnPastEntriesThatVanished) {
  test::TempDir dir;
  const fs::path root = dir.path() / L"Tavrin";
  for (const wchar_t* file : {L"a", L"b", L"c\\x", L"d", L"e\\y", L"f"})
    test::writeFile(root / file, "x");
  // This path lies outside the root, so it equals no path that the walk hands to the step.
  const std::string self = text(dir.path() / L"elsewhere.exe");
  // While the pass is at a, another program removes b and all of c; both
  // are listed already and vanish before they are reached.
  const Status s = walk(text(root), [&](const std::string& path, const FileEntry* entry,
                                        const Error* error) {
    // In byte order a is the first entry after the root, so the change happens before b and c are
    // reached. The step for a itself runs afterwards, on a file that is still there.
    if (path.ends_with("\\a")) {
      fs::remove(root / L"b");
      fs::remove_all(root / L"c");
    }
    return removeFileStep(self, path, entry, error);
  });
  ASSERT_TRUE(s) << s.error().text;
  // d, e\y and f sort after the vanished entries, so their removal shows that the walk carried on.
  // An error returned for b or c would have ended it there.
  EXPECT_FALSE(fs::exists(root / L"d"));
  EXPECT_FALSE(fs::exists(root / L"e\\y"));
  EXPECT_FALSE(fs::exists(root / L"f"));
  EXPECT_TRUE(fs::is_directory(root / L"e"));
}

TEST(FirstPass, MissingInstallDirectoryIsSuccess) {
  test::TempDir dir;
  // The step receives the missing root as an error and has to turn it into success, because the
  // walk returns whatever error its visitor gives.
  const Status s = walk(text(dir.path() / L"Tavrin"),
                        [](const std::string& path, const FileEntry* entry, const Error* error) {
                          return removeFileStep("", path, entry, error);
                        });
  EXPECT_TRUE(s) << s.error().text;
}

}  // namespace
}  // namespace tavrin
