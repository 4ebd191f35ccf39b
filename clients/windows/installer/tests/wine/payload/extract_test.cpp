// Writing the tree under an install directory: into an empty one, over an
// earlier installation, and every way it stops.
#include "install/payload.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "fixtures.h"
#include "support/held_file.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "support/process.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using test::utf8;

// The directories that must exist after an extraction: the parents of the
// tree's files, and no other.
std::set<std::string> parentsOf(const std::map<std::string, std::string>& files) {
  std::set<std::string> dirs;
  for (const auto& [path, bytes] : files) {
    for (fs::path p = fs::path(wide(path)).parent_path(); !p.empty(); p = p.parent_path())
      dirs.insert(utf8(p));
  }
  return dirs;
}

TEST(ExtractPayload, WritesEveryFileOfTheTreeIntoAnEmptyDirectory) {
  test::TempDir root;
  ASSERT_TRUE(extractPayload(utf8(root.path()), test::ownImage()));
  const auto expected = test::filesBelow(test::samplePayload());
  EXPECT_EQ(test::filesBelow(root.path()), expected);
  EXPECT_EQ(test::directoriesBelow(root.path()), parentsOf(expected));
}

TEST(ExtractPayload, ReportsTheBytesWrittenOfTheWholeTree) {
  test::TempDir root;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  ASSERT_TRUE(extractPayload(utf8(root.path()), test::ownImage(), [&](std::uint64_t done, std::uint64_t total) {
    reports.emplace_back(done, total);
  }));
  std::uint64_t whole = 0;
  for (const auto& [path, bytes] : test::filesBelow(test::samplePayload())) whole += bytes.size();
  ASSERT_FALSE(reports.empty());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i].second, whole);
    if (i > 0) {
      EXPECT_GT(reports[i].first, reports[i - 1].first);
    }
  }
  EXPECT_EQ(reports.back().first, whole);
}

// The install checks the WireGuard package while the rest is written: it is
// written before every other file and announced once it is whole, and the
// bytes written still count up to the whole tree once.
TEST(ExtractPayload, AFileWantedFirstIsWrittenAndAnnouncedBeforeTheRest) {
  test::TempDir root;
  const auto expected = test::filesBelow(test::samplePayload());
  const std::string package = "wireguard-amd64-1.1.1.msi";
  std::optional<std::map<std::string, std::string>> whenAnnounced;  // name, bytes
  std::uint64_t last = 0, total = 0;
  bool backwards = false;
  ASSERT_TRUE(extractPayload(
      utf8(root.path()), test::ownImage(),
      [&](std::uint64_t done, std::uint64_t whole) {
        backwards = backwards || done <= last;
        last = done;
        total = whole;
      },
      {package, [&] { whenAnnounced = test::filesBelow(root.path()); }}));
  ASSERT_TRUE(whenAnnounced.has_value());
  std::set<std::string> names;
  for (const auto& [name, bytes] : *whenAnnounced) names.insert(name);
  EXPECT_EQ(names, std::set<std::string>{package});
  EXPECT_TRUE(whenAnnounced->contains(package) && whenAnnounced->at(package) == expected.at(package));
  EXPECT_TRUE(test::filesBelow(root.path()) == expected);
  EXPECT_FALSE(backwards);
  EXPECT_EQ(last, total);
}

TEST(ExtractPayload, TheSetupProgramCarriesItsPayloadDirectoryByteForByte) {
  const test::LoadedTree program = test::loadTree(test::setupExe());
  test::TempDir root;
  ASSERT_TRUE(extractTree(program.tree, program.file.get(), utf8(root.path())));
  EXPECT_EQ(test::filesBelow(root.path()), test::filesBelow(test::programPayload()));
}

TEST(ExtractPayload, OddShapes) {
  // Empty directories create nothing; a name beginning with ".." below the
  // top is an ordinary name; non-ASCII names and empty files come out as
  // they went in.
  const test::LoadedTree shapes = test::loadTree(test::treeModule("shapes"));
  test::TempDir root;
  const fs::path install = root.path() / L"Program Files" / L"Tavrin";
  ASSERT_TRUE(extractTree(shapes.tree, shapes.file.get(), utf8(install)));
  const auto expected = test::filesBelow(test::treeSource("shapes"));
  EXPECT_TRUE(expected.contains("nested\\..deep.txt"));
  EXPECT_EQ(test::filesBelow(install), expected);
  EXPECT_EQ(test::directoriesBelow(install), (std::set<std::string>{"a", "nested", "nested\\inner"}));
}

TEST(ExtractPayload, OverAnEarlierInstallationRewritesTheTreeAndLeavesTheRest) {
  test::TempDir root;
  const auto expected = test::filesBelow(test::samplePayload());
  // Every file of the tree there already, some longer and some shorter than
  // now, beside files that the tree does not hold.
  bool longer = false;
  for (const auto& [path, bytes] : expected)
    test::writeFile(root.path() / wide(path), (longer = !longer) ? bytes + std::string(5000, 'x') : "old");
  test::writeFile(root.path() / L"MicrosoftEdgeWebview2Setup.exe", "not ours to touch");
  test::writeFile(root.path() / L"LICENSES" / L"OLD-LICENSE.txt", "from an earlier release");
  fs::create_directories(root.path() / L"logs");

  ASSERT_TRUE(extractPayload(utf8(root.path()), test::ownImage()));
  auto after = test::filesBelow(root.path());
  EXPECT_EQ(after["MicrosoftEdgeWebview2Setup.exe"], "not ours to touch");
  EXPECT_EQ(after["LICENSES\\OLD-LICENSE.txt"], "from an earlier release");
  EXPECT_TRUE(fs::is_directory(root.path() / L"logs"));
  after.erase("MicrosoftEdgeWebview2Setup.exe");
  after.erase("LICENSES\\OLD-LICENSE.txt");
  EXPECT_EQ(after, expected);
}

TEST(ExtractPayload, ANameBeginningWithTwoDotsDirectlyUnderTheTopIsRefused) {
  const test::LoadedTree dotdot = test::loadTree(test::treeModule("dotdot"));
  test::TempDir root;
  const Status status = extractTree(dotdot.tree, dotdot.file.get(), utf8(root.path()));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text, "invalid payload path");
  EXPECT_EQ(test::filesBelow(root.path()),
            (std::map<std::string, std::string>{{"-first.txt", "written before the refusal\n"}}));
}

// The tree `bad` with its second file moved to `path`, and a directory node
// for every level above it, so that the walk reaches it.
struct ForgedTree {
  std::set<std::string> paths;
  PayloadTree tree;
};
ForgedTree forge(const PayloadTree& bad, const std::string& path) {
  ForgedTree forged;
  const PayloadNode& file = bad.nodes.at(1);
  forged.paths = {"payload", std::string(file.path), path};
  for (std::size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    forged.paths.insert(path.substr(0, slash));
  }
  forged.tree.module = bad.module;
  for (const std::string& p : forged.paths) {  // a set: in byte order
    const bool isFile = p == file.path || p == path;
    forged.tree.nodes.push_back({p, !isFile, isFile ? file.content : WORD{0}, isFile ? file.size : 0});
  }
  return forged;
}

// The build makes no such index, but a damaged one must not write outside
// the install directory: the entry is refused before anything is written
// for it. Files before it are written, files after it are not.
TEST(ExtractPayload, PathsThatCouldLeadOutsideTheInstallDirectoryAreRefused) {
  const test::LoadedTree bad = test::loadTree(test::treeModule("badpaths"));
  ASSERT_EQ(bad.tree.nodes.size(), 4u);
  const std::map<std::string, std::string> before = {
      {"Program Files\\Tavrin\\-first.txt", "written before the refusal\n"}};

  test::TempDir temp;
  const fs::path root = temp.path() / L"Program Files" / L"Tavrin";
  const Status status = extractTree(bad.tree, bad.file.get(), utf8(root));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text, "invalid payload path");
  EXPECT_EQ(test::filesBelow(temp.path()), before);

  const std::string forms[] = {
      "payload/a/../../escaped.txt", "payload/../escaped.txt",  "payload/./escaped.txt",
      "payload/a//escaped.txt",  "payload/C:escaped.txt",
      "payload/escaped.txt:stream",  "payload/a/b\\..\\..\\..\\escaped.txt",
      "payload/..\\escaped.txt",     "payload/a/..",
  };
  for (const std::string& form : forms) {
    const ForgedTree forged = forge(bad.tree, form);
    test::TempDir other;
    const fs::path install = other.path() / L"Program Files" / L"Tavrin";
    const Status refused = extractTree(forged.tree, bad.file.get(), utf8(install));
    ASSERT_FALSE(refused) << form;
    EXPECT_EQ(refused.error().text, "invalid payload path") << form;
    EXPECT_EQ(test::filesBelow(other.path()), before) << form;
  }
}

// Whether this process can open a read-only file for writing: Windows never
// lets it, Wine does when it runs as root.
bool readOnlyStopsWriting() {
  test::TempDir dir;
  const fs::path probe = dir.path() / L"probe";
  test::writeFile(probe, "x");
  ::SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_READONLY);
  UniqueFile file(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  const bool stopped = !file;
  file.reset();
  ::SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
  return stopped;
}

struct Failure {
  const char* what;
  const char* at;  // the entry where extraction stops, relative to the install directory
  // Arranges that entry; what it returns is kept until the extraction ends.
  std::function<std::shared_ptr<void>(const fs::path&)> prepare;
  const char* op;
  std::string message;
  std::string stays;  // what the entry holds afterwards, when it is a file
};

std::shared_ptr<void> earlierFile(const fs::path& target) {
  test::writeFile(target, "earlier");
  return nullptr;
}

// Runs an extraction that fails at `f.at` and checks what it left: the
// tree's files before the failing entry are written, those after it are
// not, and the failing entry keeps what it held.
void expectStopsAt(const Failure& f, const std::vector<std::string>& order,
                   const std::map<std::string, std::string>& source) {
  test::TempDir root;
  const fs::path at = root.path() / wide(f.at);
  {
    const std::shared_ptr<void> held = f.prepare(at);
    const Status status = extractPayload(utf8(root.path()), test::ownImage());
    ASSERT_FALSE(status) << f.what;
    EXPECT_EQ(status.error().text, std::string(f.op) + " " + utf8(at) + ": " + f.message) << f.what;
  }
  ::SetFileAttributesW(at.c_str(), FILE_ATTRIBUTE_NORMAL);
  const auto after = test::filesBelow(root.path());
  const auto stop = std::find_if(order.begin(), order.end(), [&](const std::string& file) {
    return file == f.at || file.starts_with(std::string(f.at) + "\\");
  });
  ASSERT_NE(stop, order.end()) << f.what;
  for (auto it = order.begin(); it != stop; ++it)
    EXPECT_EQ(after.contains(*it) ? after.at(*it) : "<missing>", source.at(*it)) << f.what << ": " << *it;
  for (auto it = stop; it != order.end(); ++it) {
    if (*it != f.at) {
      EXPECT_FALSE(after.contains(*it)) << f.what << ": " << *it;
    }
  }
  if (!f.stays.empty()) {
    EXPECT_EQ(after.contains(f.at) ? after.at(f.at) : "<missing>", f.stays) << f.what;
  }
}

TEST(ExtractPayload, StopsAtTheFirstErrorAndUndoesNothing) {
  const auto source = test::filesBelow(test::samplePayload());
  const Result<PayloadTree> own = loadPayloadTree(nullptr);
  ASSERT_TRUE(own);
  const std::vector<std::string> order = test::walkOrder(*own);
  ASSERT_EQ(order.size(), source.size());

  std::vector<Failure> failures = {
      {"a file where LICENSES must be a directory", "LICENSES",
       [](const fs::path& target) {
         test::writeFile(target, "a file");
         return std::shared_ptr<void>();
       },
       "mkdir", "not a directory", "a file"},
      {"a directory where frp-ca.pem must be a file", "frp-ca.pem",
       [](const fs::path& target) {
         fs::create_directories(target / L"inside");
         return std::shared_ptr<void>();
       },
       "open", "is a directory", ""},
      {"a target that another process holds without sharing", "TavrinCtl.exe",
       [](const fs::path& target) {
         earlierFile(target);
         auto lock = std::make_shared<test::HeldFile>(target, 0);
         EXPECT_TRUE(lock->holding());
         return std::shared_ptr<void>(lock);
       },
       "open", winErrorText(ERROR_SHARING_VIOLATION), "earlier"},
  };
  for (const Failure& f : failures) expectStopsAt(f, order, source);
}

// Wine enforces the read-only attribute through the file's permissions,
// which root ignores: tools/test runs this program as an unprivileged user
// when it runs as root.
constexpr char rootIgnoresReadOnly[] =
    "this process can write a read-only file (Wine running as root), so the "
    "case cannot be shown here; tools/test runs it as an unprivileged user";

TEST(ExtractPayload, StopsAtAReadOnlyTarget) {
  if (!readOnlyStopsWriting()) GTEST_SKIP() << rootIgnoresReadOnly;
  const auto source = test::filesBelow(test::samplePayload());
  const Result<PayloadTree> own = loadPayloadTree(nullptr);
  ASSERT_TRUE(own);
  expectStopsAt({"a read-only target", "TavrinCtl.exe",
                 [](const fs::path& target) {
                   earlierFile(target);
                   EXPECT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
                   return std::shared_ptr<void>();
                 },
                 "open", winErrorText(ERROR_ACCESS_DENIED), "earlier"},
                test::walkOrder(*own), source);
}

TEST(ExtractPayload, LeavesAReadOnlyAttributeInPlace) {
  if (!readOnlyStopsWriting()) GTEST_SKIP() << rootIgnoresReadOnly;
  test::TempDir root;
  const fs::path target = root.path() / L"TavrinCtl.exe";
  earlierFile(target);
  ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(extractPayload(utf8(root.path()), test::ownImage()));
  // The attribute is not cleared to get through.
  EXPECT_NE(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
  EXPECT_TRUE(test::readFile(target) == "earlier") << "the earlier file was written over";
  ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace tavrin
