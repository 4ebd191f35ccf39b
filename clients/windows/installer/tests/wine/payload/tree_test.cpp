// The embedded tree as the program sees it: look-up, listing, reading.
#include "install/payload_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fixtures.h"
#include "host/win/win_error.h"
#include "support/process.h"

namespace tavrin {
namespace {

// What a listing must show for one entry; sizes are checked in the look-up test.
struct Expected {
  std::string name;
  bool directory;
};

TEST(PayloadTree, ListsEntriesInByteOrderOfTheirNames) {
  const test::LoadedTree shapes = test::loadTree(test::treeModule("shapes"));
  const Result<std::vector<PayloadEntry>> top = listPayload(shapes.tree, "payload");
  ASSERT_TRUE(top) << top.error().text;
  // Upper case before lower case, "-" and "." before letters, a directory
  // among files by its name alone, UTF-8 names after every ASCII one.
  const std::vector<Expected> expected = {
      {"B.txt", false}, {"a", true},     {"a-b.txt", false}, {"a.txt", false},
      {"ab.txt", false}, {"empty", true}, {"nested", true},  {"zero", false},
      {"Ünïcödé.txt", false}, {"中文 名称.txt", false}};
  // Stops here on a different count, since the loop below indexes the listing by the expected
  // positions.
  ASSERT_EQ(top->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ((*top)[i].name, expected[i].name) << i;
    EXPECT_EQ((*top)[i].directory, expected[i].directory) << i;
  }

  const Result<std::vector<PayloadEntry>> nested = listPayload(shapes.tree, "payload/nested");
  ASSERT_TRUE(nested);
  std::vector<std::string> names;
  for (const PayloadEntry& e : *nested) names.push_back(e.name);
  // Only direct children are listed: "inner" appears, its same.txt does not. "..deep.txt" is an
  // ordinary name in spite of its leading dots.
  EXPECT_EQ(names, (std::vector<std::string>{"..deep.txt", "hollow", "inner"}));
  // An empty directory is a successful listing without entries, not an error.
  EXPECT_TRUE(listPayload(shapes.tree, "payload/empty")->empty());
  // "a-b.txt" and "a.txt" sort between "a" and "a/1.txt".
  const Result<std::vector<PayloadEntry>> a = listPayload(shapes.tree, "payload/a");
  // "-" and "." are smaller bytes than "/", so in full path order the child does not directly
  // follow its directory. A listing that stopped at the first path outside "a/" would miss 1.txt.
  ASSERT_TRUE(a);
  ASSERT_EQ(a->size(), 1u);
  EXPECT_EQ((*a)[0].name, "1.txt");
}

TEST(PayloadTree, LooksUpKindsAndSizes) {
  const test::LoadedTree shapes = test::loadTree(test::treeModule("shapes"));
  const Result<PayloadEntry> file = lookupPayload(shapes.tree, "payload/中文 名称.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "中文 名称.txt");
  EXPECT_FALSE(file->directory);
  EXPECT_EQ(file->size, test::readFile(test::treeSource("shapes") / L"中文 名称.txt").size());
  // An empty file is found like any other, with size 0.
  EXPECT_EQ(lookupPayload(shapes.tree, "payload/zero")->size, 0u);
  EXPECT_TRUE(lookupPayload(shapes.tree, "payload/nested/hollow")->directory);
  EXPECT_TRUE(lookupPayload(shapes.tree, "payload")->directory);

  // In turn: an absent name, a path through a file, a name in the wrong case, a trailing slash, a
  // path without the "payload" top, and the empty path. None is normalised or matched loosely;
  // each gives the same not-found error with the path as it was passed.
  for (const char* missing : {"payload/missing", "payload/a.txt/x", "payload/A.TXT", "payload/nested/",
                              "LICENSES", ""}) {
    const Result<PayloadEntry> none = lookupPayload(shapes.tree, missing);
    ASSERT_FALSE(none) << missing;
    EXPECT_TRUE(isNotFound(none.error())) << missing;
    EXPECT_EQ(none.error().text,
              std::string("open ") + missing + ": " + winErrorText(ERROR_FILE_NOT_FOUND));
  }
}

TEST(PayloadTree, ReadsExactBytesAndRefusesDirectoriesAndMissingPaths) {
  const test::LoadedTree shapes = test::loadTree(test::treeModule("shapes"));
  // The source directory on disk is the reference. Its keys have backslashes while tree paths use
  // "/", so "nested\inner\same.txt" is read as "payload/nested/inner/same.txt".
  for (const auto& [relative, bytes] : test::filesBelow(test::treeSource("shapes"))) {
    std::string path = "payload/" + relative;
    std::replace(path.begin(), path.end(), '\\', '/');
    const Result<std::string_view> read = readPayload(shapes.tree, path);
    ASSERT_TRUE(read) << path;
    EXPECT_EQ(*read, bytes) << path;
  }
  // A path of the wrong kind has an error text of its own, while a missing path satisfies
  // isNotFound.
  const Result<std::string_view> directory = readPayload(shapes.tree, "payload/nested");
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().text, "read payload/nested: is a directory");
  EXPECT_TRUE(isNotFound(readPayload(shapes.tree, "payload/none").error()));

  const Result<std::vector<PayloadEntry>> file = listPayload(shapes.tree, "payload/a.txt");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text, "list payload/a.txt: not a directory");
}

TEST(PayloadTree, IdenticalContentsAreStoredOnce) {
  const test::LoadedTree shapes = test::loadTree(test::treeModule("shapes"));
  const std::string_view a = *readPayload(shapes.tree, "payload/a.txt");
  const std::string_view same = *readPayload(shapes.tree, "payload/nested/inner/same.txt");
  const std::string_view other = *readPayload(shapes.tree, "payload/B.txt");
  // Compares addresses, not bytes: two paths with equal contents must lead to the same stored
  // copy. B.txt, with other contents, shows that the addresses are not simply equal for every
  // file.
  EXPECT_EQ(a.data(), same.data());
  EXPECT_NE(a.data(), other.data());

  // The sample payload's two word-for-word licence texts, in this program's
  // own tree.
  const Result<PayloadTree> own = loadPayloadTree(nullptr);
  ASSERT_TRUE(own);
  EXPECT_EQ(readPayload(*own, "payload/LICENSES/golang.org_x_net-LICENSE")->data(),
            readPayload(*own, "payload/LICENSES/golang.org_x_sys-LICENSE")->data());
}

TEST(PayloadTree, ContentsAreReadFromTheModuleImageInPlace) {
  const Result<PayloadTree> own = loadPayloadTree(nullptr);
  ASSERT_TRUE(own);
  const std::string_view client = *readPayload(*own, "payload/Tavrin.exe");
  // VirtualQuery describes the memory behind the returned view. MEM_IMAGE rules out a heap copy,
  // and an allocation base equal to this program's module handle, which is its load address, shows
  // that the bytes lie in its own mapped image.
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_NE(::VirtualQuery(client.data(), &info, sizeof(info)), 0u);
  EXPECT_EQ(info.Type, DWORD{MEM_IMAGE});
  EXPECT_EQ(info.AllocationBase, ::GetModuleHandleW(nullptr));
}

TEST(PayloadTree, AModuleWithoutATreeSaysSo) {
  UniqueModule plain(::LoadLibraryExW((test::buildDir() / L"hold_file.exe").c_str(), nullptr,
                                      LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE));
  // The module itself must load, so that the failure below can only come from looking for the
  // tree.
  ASSERT_TRUE(plain);
  const Result<PayloadTree> none = loadPayloadTree(plain.get());
  ASSERT_FALSE(none);
  // Only the beginning is fixed; the reason that follows is left open.
  EXPECT_TRUE(none.error().text.starts_with("open payload index: ")) << none.error().text;
}

}  // namespace
}  // namespace tavrin
