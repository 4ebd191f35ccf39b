// The handle-based walk over a folder tree, on real files.
#include "host/files/tree_walk.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/files/remove.h"
#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "support/held_file.h"
#include "support/folder_swap.h"
#include "support/process.h"
#include "support/tree_files.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::utf8;

// The path below `root`, "" for the root itself.
std::string below(const fs::path& root, std::string_view path) {
  return std::string(path.substr(utf8(root).size()));
}

const char* kindName(const FileEntry& entry) {
  switch (kindOf(entry)) {
    case EntryKind::directory: return "dir";
    case EntryKind::link: return "link";
    case EntryKind::file: return "file";
  }
  return "?";
}

// What a file holds, read through the walk's handle.
std::string readThrough(HANDLE handle) {
  std::string bytes(4096, '\0');
  DWORD read = 0;
  if (!::ReadFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr))
    return "read failed: " + winErrorText(::GetLastError());
  bytes.resize(read);
  return bytes;
}

// A visitor that notes every call as a line and enters every directory.
struct Recorder {
  const fs::path& root;
  std::vector<std::string> lines;

  WalkVisitor visitor() {
    WalkVisitor v;
    v.before = [this](const WalkEntry& e) -> Result<Descent> {
      lines.push_back("before " + below(root, e.path()) + " " + kindName(e.entry) + " " +
                      std::to_string(e.depth));
      return Descent::enter;
    };
    v.after = [this](const WalkEntry& e) {
      lines.push_back("after " + below(root, e.path()));
      return success();
    };
    v.failed = [this](std::string_view path, const Error& error) {
      lines.push_back("failed " + below(root, path) + " " + std::to_string(errorCode(error)));
      return success();
    };
    return v;
  }
};

constexpr WalkAccess readOnly{FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE};

TEST(TreeWalk, EachEntryBeforeAndAfterItsContentsInByteOrderOfUtf8Names) {
  test::TreeDir dir;
  const fs::path root = dir.path() / L"Tavrin";
  for (const wchar_t* file : {L"b", L"a", L"Z", L"é", L"安装", L"c\\y", L"c\\x", L"B2\\k", L"empty\\"})
    test::make(root, file);
  Recorder r{root, {}};
  const Status s = walkTree(utf8(root), readOnly, r.visitor());
  ASSERT_TRUE(s) << s.error().text;
  // "B2" < "Z" < "a" < ... < "é" (0xC3) < "安" (0xE5): bytes, not letters.
  EXPECT_EQ(r.lines, (std::vector<std::string>{
                         "before  dir 0",
                         "before \\B2 dir 1", "before \\B2\\k file 2", "after \\B2\\k", "after \\B2",
                         "before \\Z file 1", "after \\Z",
                         "before \\a file 1", "after \\a",
                         "before \\b file 1", "after \\b",
                         "before \\c dir 1", "before \\c\\x file 2", "after \\c\\x",
                         "before \\c\\y file 2", "after \\c\\y", "after \\c",
                         "before \\empty dir 1", "after \\empty",
                         "before \\é file 1", "after \\é",
                         "before \\安装 file 1", "after \\安装",
                         "after ",
                     }));
}

TEST(TreeWalk, ReachesNamesThatPathParsingRewritesAndPathsBeyondMaxPath) {
  test::TreeDir dir;
  const fs::path root = dir.path() / L"TavrinTunnel";
  std::wstring deep;
  for (int i = 0; i < 6; ++i) deep += std::wstring(50, static_cast<wchar_t>(L'p' + i)) + L"\\";
  const std::wstring files[] = {L"x.", L"y ", L"d.\\z ", L"d.\\plain", L"e \\f", deep + L"deep."};
  for (const std::wstring& f : files) test::make(root, f, utf8(f));
  ASSERT_GT(utf8(root / (deep + L"deep.")).size(), 300u);

  std::vector<std::string> seen;
  WalkVisitor v;
  v.before = [&](const WalkEntry& e) -> Result<Descent> {
    if (kindOf(e.entry) == EntryKind::file) seen.push_back(below(root, e.path()) + " holds " + readThrough(e.handle));
    return Descent::enter;
  };
  v.after = [](const WalkEntry&) { return success(); };
  v.failed = [&](std::string_view path, const Error& error) {
    seen.push_back("failed " + std::string(path) + ": " + error.text);
    return success();
  };
  const Status s = walkTree(utf8(root), readOnly, v);
  ASSERT_TRUE(s) << s.error().text;
  // Each file is reached under its own name, and its handle is that file:
  // every file holds its own relative name.
  std::vector<std::string> expected;
  for (const std::wstring& f : files) {
    const std::string name = utf8(f);
    expected.push_back(std::string("\\").append(name).append(" holds ").append(name));
  }
  std::ranges::sort(expected);
  std::ranges::sort(seen);
  EXPECT_EQ(seen, expected);
}

TEST(TreeWalk, MissingRootGoesToFailedAndItsAnswerEndsTheWalk) {
  test::TreeDir dir;
  for (const fs::path& root : {dir.path() / L"missing", dir.path() / L"missing\\below"}) {
    std::vector<std::string> calls;
    WalkVisitor v;
    v.before = [&](const WalkEntry&) -> Result<Descent> {
      calls.push_back("before");
      return Descent::enter;
    };
    v.after = [](const WalkEntry&) { return success(); };
    v.failed = [&](std::string_view path, const Error& error) {
      calls.push_back(std::string(path) + (isNotFound(error) ? " not found" : " " + error.text));
      return fail("the answer");
    };
    const Status s = walkTree(utf8(root), readOnly, v);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text, "the answer");
    EXPECT_EQ(calls, (std::vector<std::string>{utf8(root) + " not found"}));
  }
}

TEST(TreeWalk, AnErrorFromACallbackEndsTheWalkAndSkipLeavesADirectoryUnlisted) {
  test::TreeDir dir;
  const fs::path root = dir.path() / L"Tavrin";
  for (const wchar_t* file : {L"a", L"b\\x", L"c"}) test::make(root, file);
  struct Case {
    const char* name;
    std::string stopBefore, stopAfter, skip;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"before b", "\\b", "", "", {"before ", "before \\a", "after \\a", "before \\b"}},
      {"after b\\x", "", "\\b\\x", "",
       {"before ", "before \\a", "after \\a", "before \\b", "before \\b\\x", "after \\b\\x"}},
      {"skip b", "", "", "\\b",
       {"before ", "before \\a", "after \\a", "before \\b", "after \\b", "before \\c", "after \\c",
        "after "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    WalkVisitor v;
    v.before = [&](const WalkEntry& e) -> Result<Descent> {
      const std::string p = below(root, e.path());
      lines.push_back("before " + p);
      if (e.depth > 0 && p == c.stopBefore) return fail("stop");
      return e.depth > 0 && p == c.skip ? Descent::skip : Descent::enter;
    };
    v.after = [&](const WalkEntry& e) {
      const std::string p = below(root, e.path());
      lines.push_back("after " + p);
      return e.depth > 0 && p == c.stopAfter ? Status(fail("stop")) : success();
    };
    v.failed = [](std::string_view, const Error& error) { return Status(error); };
    const Status s = walkTree(utf8(root), readOnly, v);
    EXPECT_EQ(s ? "success" : s.error().text, c.skip.empty() ? "stop" : "success");
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(TreeWalk, EntriesAreOpenedWithTheCallersAccessAndSharing) {
  test::TreeDir dir;
  const fs::path root = dir.path() / L"Tavrin";
  for (const wchar_t* file : {L"a", L"b", L"c"}) test::make(root, file, "bytes");
  // Held for reading by another program, which lets others read and write
  // but not delete.
  test::HeldFile holder(root / L"b");
  ASSERT_TRUE(holder.holding());
  struct Case {
    const char* name;
    WalkAccess how;
    std::vector<std::string> lines;
  };
  const std::string denied = winErrorText(ERROR_ACCESS_DENIED);
  const Case cases[] = {
      {"attributes only: nothing can be read", {0},
       {"\\a read failed: " + denied, "\\b read failed: " + denied, "\\c read failed: " + denied}},
      {"read access", {FILE_READ_DATA}, {"\\a bytes", "\\b bytes", "\\c bytes"}},
      {"delete access: the held file cannot be opened, the walk goes on", {DELETE | FILE_READ_DATA},
       {"\\a bytes", "failed \\b " + std::to_string(ERROR_SHARING_VIOLATION), "\\c bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines;
    WalkVisitor v;
    v.before = [&](const WalkEntry& e) -> Result<Descent> {
      if (e.depth > 0) lines.push_back(below(root, e.path()) + " " + readThrough(e.handle));
      return Descent::enter;
    };
    v.after = [](const WalkEntry&) { return success(); };
    v.failed = [&](std::string_view path, const Error& error) {
      lines.push_back("failed " + below(root, path) + " " + std::to_string(errorCode(error)));
      return success();
    };
    const Status s = walkTree(utf8(root), c.how, v);
    ASSERT_TRUE(s) << s.error().text;
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(TreeWalk, ActsOnWhatItOpenedWhenAListedFolderIsSwapped) {
  test::TreeDir dir;
  const fs::path root = dir.path() / L"TavrinTunnel";
  const test::FolderSwap swap(root, root / L"A");
  std::vector<std::string> seen;
  WalkVisitor v;
  v.before = [&](const WalkEntry& e) -> Result<Descent> {
    if (kindOf(e.entry) == EntryKind::file) seen.push_back(below(root, e.path()) + " " + readThrough(e.handle));
    return Descent::enter;
  };
  v.after = [](const WalkEntry&) { return success(); };
  v.failed = [](std::string_view, const Error& error) { return Status(error); };
  v.listed = swap.whenListed();
  const Status s = walkTree(utf8(root), readOnly, v);
  ASSERT_TRUE(s) << s.error().text;
  // The files of the folder it listed and opened, not those now in its place.
  EXPECT_EQ(seen, (std::vector<std::string>{"\\A\\f1 tree", "\\A\\f2 tree"}));
}

TEST(TreeWalk, AReopenedEntryIsTheSameObjectWhateverNowBearsItsName) {
  test::TreeDir dir;
  test::make(dir.path(), L"a", "first");
  WalkVisitor v;
  std::string read;
  v.before = [&](const WalkEntry& e) -> Result<Descent> {
    if (e.depth == 0) return Descent::enter;
    // Without read access itself; a second handle with it.
    EXPECT_EQ(readThrough(e.handle), "read failed: " + winErrorText(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(::MoveFileW((dir.path() / L"a").c_str(), (dir.path() / L"gone").c_str()));
    test::make(dir.path(), L"a", "second");
    auto again = reopenEntry(e.handle, FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE);
    read = again ? readThrough(again->get()) : again.error().text;
    return Descent::enter;
  };
  v.after = [](const WalkEntry&) { return success(); };
  v.failed = [](std::string_view, const Error& error) { return Status(error); };
  const Status s = walkTree(utf8(dir.path()), {0}, v);
  ASSERT_TRUE(s) << s.error().text;
  // Windows reopens the object; Wine goes by the name and is refused.
  EXPECT_TRUE(read == "first" || read == "another entry has taken its name") << read;
  EXPECT_NE(read, "second");
}

// Someone who may write a folder can nest folders with long names as deep
// as he likes, each made relative to its parent's handle, so that no path
// limit stops him. A walk that kept each level's full path would hold text
// growing with the square of the depth; each level holds its own name and
// its listing's, whatever the depth, and the path text is still there when
// asked for.
TEST(WalkTree, EachLevelHoldsItsOwnNamesWhateverTheDepth) {
  // Wine opens by its Unix path, whose length Linux limits to 4096 bytes:
  // the tree stays below that, which is deep enough to show the growth.
  constexpr int levels = 32;
  const std::wstring name(100, L'n');
  // A level holds its name and, in a chain, its one child's name, each in
  // at most two encodings (UTF-8 and UTF-16): never more than 8 bytes per
  // character of one name. The full path at the deepest level is 32 times
  // longer.
  const std::size_t perLevel = 8 * name.size();
  test::TreeDir dir;
  const fs::path root = dir.path() / L"deep";
  test::make(dir.path(), L"deep\\");
  {
    Result<UniqueFile> top = openFolder(utf8(root));
    ASSERT_TRUE(top) << top.error().text;
    UniqueHandle folder(top->release());
    for (int i = 0; i < levels; ++i) {
      Result<UniqueHandle> made = openInFolder(folder.get(), name, FILE_TRAVERSE, FILE_SHARE_READ,
                                               FILE_CREATE, FILE_DIRECTORY_FILE);
      ASSERT_TRUE(made) << "level " << i << ": " << made.error().text;
      folder = std::move(*made);
    }
  }

  int deepest = -1;
  std::vector<std::size_t> held;
  std::string deepestPath;
  WalkVisitor v;
  v.before = [&](const WalkEntry& e) -> Result<Descent> {
    if (e.depth > deepest) {
      deepest = e.depth;
      held = e.heldNameBytes();
      deepestPath = e.path();
    }
    return Descent::enter;
  };
  v.after = [](const WalkEntry&) { return success(); };
  v.failed = [](std::string_view, const Error& error) -> Status { return error; };
  const Status s = walkTree(utf8(root), readOnly, v);
  ASSERT_TRUE(s) << s.error().text;

  ASSERT_EQ(deepest, levels);
  ASSERT_EQ(held.size(), static_cast<std::size_t>(levels));  // the root and every folder above
  for (std::size_t i = 1; i < held.size(); ++i)
    EXPECT_LE(held[i], perLevel) << "level " << i << " of " << levels;
  std::string expected = utf8(root);
  for (int i = 0; i < levels; ++i) (expected += '\\') += utf8(name);
  EXPECT_EQ(deepestPath, expected);

  const Status removed = removeTree(utf8(root));
  EXPECT_TRUE(removed) << removed.error().text;
  EXPECT_FALSE(test::exists(root));
}

struct DeepWalk {
  std::string root;
  int deepest = -1;
  std::optional<Status> walked, removed;
};

void walkAndRemove(DeepWalk& job) {
  WalkVisitor v;
  v.before = [&job](const WalkEntry& e) -> Result<Descent> {
    job.deepest = std::max(job.deepest, e.depth);
    return Descent::enter;
  };
  v.after = [](const WalkEntry&) { return success(); };
  v.failed = [](std::string_view, const Error& error) -> Status { return error; };
  job.walked = walkTree(job.root, {}, v);
  job.removed = removeTree(job.root);
}

// Wine gives every thread at least 1 MiB of stack; all but the last 96 KiB
// are taken here before the walks run.
constexpr std::size_t threadStack = 1024 * 1024, leftForTheWalk = 96 * 1024;

[[gnu::noinline]] void onWhatIsLeft(DeepWalk& job) {
  volatile char taken[threadStack - leftForTheWalk];
  taken[0] = 0;
  taken[sizeof(taken) - 1] = 0;
  walkAndRemove(job);
  taken[1] = 0;
}

// A walk that recursed once per level (about a kilobyte of stack each)
// ends the process with a stack overflow once folders are nested deeply
// enough, and anyone who may write a folder can nest them. Shown where it
// is cheap (Wine slows down sharply with depth): with 96 KiB of stack
// left, a nesting of 300 folders is walked and removed.
TEST(WalkTree, NoNestingDepthExhaustsTheStack) {
  constexpr int levels = 300;
  test::TreeDir dir;
  const fs::path root = dir.path() / L"deep";
  std::wstring nested;
  for (int i = 0; i < levels; ++i) nested += L"d\\";
  test::make(root, nested + L"leaf.txt");

  DeepWalk job{utf8(root), -1, std::nullopt, std::nullopt};
  const auto run = [](void* context) -> DWORD {
    onWhatIsLeft(*static_cast<DeepWalk*>(context));
    return 0;
  };
  UniqueHandle thread(::CreateThread(nullptr, threadStack, run, &job,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
  ASSERT_TRUE(thread);
  ASSERT_EQ(::WaitForSingleObject(thread.get(), 120000), WAIT_OBJECT_0) << "the walk did not end";
  DWORD code = 0;
  ASSERT_TRUE(::GetExitCodeThread(thread.get(), &code));
  // A stack overflow (0xC00000FD) ends the thread before the walks return.
  ASSERT_EQ(code, 0u) << "the thread ended with 0x" << std::hex << code;
  ASSERT_TRUE(job.walked && job.removed);
  EXPECT_TRUE(*job.walked) << job.walked->error().text;
  EXPECT_EQ(job.deepest, levels + 1);  // the file below the deepest folder
  EXPECT_TRUE(*job.removed) << job.removed->error().text;
  EXPECT_FALSE(test::exists(root));
}

}  // namespace
}  // namespace tavrin
