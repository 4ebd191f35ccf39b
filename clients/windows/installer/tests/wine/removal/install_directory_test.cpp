// Removing the install directory under its guards, on real files, with
// ProgramFiles pointing into a temporary directory. The cases where the
// removal runs from inside the install directory start a copy of
// remove_install_directory.exe placed there.
#include "removal/install_directory.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "support/held_file.h"
#include "support/pending_renames.h"
#include "support/process.h"
#include "support/tree_files.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;


std::string text(const fs::path& path) { return narrow(path.wstring()); }

std::wstring concat(const std::vector<std::wstring>& names) {
  std::wstring all;
  for (const std::wstring& n : names) all += L"[" + n + L"]";
  return all;
}

// What an install writes, below the install directory.
void writeInstall(const fs::path& root) {
  for (const wchar_t* file :
       {L"Tavrin.exe", L"TavrinAgent.exe", L"TavrinCtl.exe", L"frpc.exe", L"frpc.crt",
        L"wireguard-amd64-1.1.1.msi", L"LICENSES\\LICENSE.txt", L"LICENSES\\WireGuard.txt"})
    test::writeFile(root / file, "x");
}

// Every entry below `root`, relative to it, sorted.
std::vector<std::wstring> entriesBelow(const fs::path& root) {
  std::vector<std::wstring> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.push_back(fs::relative(e.path(), root).wstring());
  std::ranges::sort(out);
  return out;
}

class InstallDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    hadProgramFiles_ = hasEnv("ProgramFiles");
    programFiles_ = getEnv("ProgramFiles");
    cwd_ = fs::current_path();
    setProgramFiles(base());
  }
  void TearDown() override {
    fs::current_path(cwd_);
    // Names std::filesystem cannot remove (see the temporary directory).
    test::erase(base());
    ::SetEnvironmentVariableW(L"ProgramFiles",
                              hadProgramFiles_ ? wide(programFiles_).c_str() : nullptr);
  }

  const fs::path& base() const { return dir_.path(); }
  fs::path root() const { return base() / L"Tavrin"; }
  static void setProgramFiles(const fs::path& value) {
    ::SetEnvironmentVariableW(L"ProgramFiles", value.c_str());
  }

  // Runs the removal from a copy of the test tool at `exe`, started under
  // the name `started` (the same file, perhaps spelled differently). Wine
  // sets ProgramFiles afresh in every new process, so the tool is told the
  // value and sets it in itself.
  test::Outcome runFrom(const fs::path& exe, const fs::path& started) const {
    fs::create_directories(exe.parent_path());
    fs::copy_file(test::buildDir() / L"remove_install_directory.exe", exe);
    test::Launch launch;
    launch.program = started;
    launch.args = {text(base())};
    return test::runProgram(launch);
  }

 private:
  test::TempDir dir_;
  bool hadProgramFiles_ = false;
  std::string programFiles_;
  fs::path cwd_;
  test::ScopedPendingRenames pending_;
};

TEST_F(InstallDirectory, NoInstallDirectoryIsSuccess) {
  test::writeFile(base() / L"Other\\keep", "x");
  const Status s = removeInstallDirectory();
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(entriesBelow(base()), (std::vector<std::wstring>{L"Other", L"Other\\keep"}));
}

TEST_F(InstallDirectory, RunningFromElsewhereRemovesEverything) {
  writeInstall(root());
  test::writeFile(root() / L"Tavrin-Setup.exe", "x");
  test::writeFile(root() / L"a\\b\\c\\deep.txt", "x");
  fs::create_directories(root() / L"x\\y");
  test::writeFile(base() / L"Tavrin2\\keep", "x");
  test::writeFile(base() / L"TavrinTunnel\\keep", "x");
  test::writeFile(base() / L"Tavrin.txt", "x");

  const Status s = removeInstallDirectory();
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_EQ(entriesBelow(base()),
            (std::vector<std::wstring>{L"Tavrin.txt", L"Tavrin2", L"Tavrin2\\keep", L"TavrinTunnel",
                                       L"TavrinTunnel\\keep"}));
}

TEST_F(InstallDirectory, NamesThatPathParsingRewritesAndLongPathsAreRemoved) {
  writeInstall(root());
  std::wstring deep;
  for (int i = 0; i < 6; ++i) deep += std::wstring(50, static_cast<wchar_t>(L'p' + i)) + L"\\";
  for (const std::wstring& name : {std::wstring(L"x."), std::wstring(L"y "),
                                   std::wstring(L"d.\\z "), std::wstring(L"e \\f"),
                                   deep + L"deep.txt"})
    test::make(root(), name);
  ASSERT_TRUE(test::exists(root() / L"x.") && test::exists(root() / L"y "));
  const Status s = removeInstallDirectory();
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_FALSE(test::exists(root())) << "left: " << narrow(concat(test::entriesBelow(root())));
}

TEST_F(InstallDirectory, PlainFileNamedTavrinIsRemoved) {
  test::writeFile(root(), "not a directory");
  const Status s = removeInstallDirectory();
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(InstallDirectory, ReadOnlyFilesAreRemoved) {
  writeInstall(root());
  for (const wchar_t* file : {L"Tavrin.exe", L"LICENSES\\LICENSE.txt"})
    ASSERT_TRUE(::SetFileAttributesW((root() / file).c_str(), FILE_ATTRIBUTE_READONLY));
  const Status s = removeInstallDirectory();
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_FALSE(fs::exists(root()));
}

TEST_F(InstallDirectory, FileHeldOpenStopsTheRemovalWhereItIs) {
  for (const wchar_t* file : {L"a.txt", L"b.dll", L"c.txt", L"d\\e.txt"})
    test::writeFile(root() / file, "x");
  test::HeldFile holder(root() / L"b.dll");
  ASSERT_TRUE(holder.holding());

  const Status s = removeInstallDirectory();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text,
            "remove " + text(root() / L"b.dll") + ": " + winErrorText(ERROR_SHARING_VIOLATION));
  // Before it in walk order: gone. It and everything after it: still there.
  EXPECT_EQ(entriesBelow(root()),
            (std::vector<std::wstring>{L"b.dll", L"c.txt", L"d", L"d\\e.txt"}));
}

TEST_F(InstallDirectory, ProgramFilesIsMadeAbsoluteAndCleanFirst) {
  const std::wstring p = base().wstring();
  std::wstring slashes = p;
  std::ranges::replace(slashes, L'\\', L'/');
  const std::wstring spellings[] = {
      p + L"\\",
      p + L"\\\\",
      slashes,
      slashes + L"/",
      p + L"\\.\\Other\\..",
      p + L"\\.",
      L"..",  // relative to the current directory, Other
      L"..\\..\\" + base().filename().wstring(),
  };
  for (const std::wstring& spelling : spellings) {
    SCOPED_TRACE(narrow(spelling));
    fs::create_directories(base() / L"Other");
    writeInstall(root());
    setProgramFiles(spelling);
    fs::current_path(base() / L"Other");
    const Status s = removeInstallDirectory();
    ASSERT_TRUE(s) << s.error().text;
    EXPECT_FALSE(fs::exists(root()));
    EXPECT_TRUE(fs::exists(base() / L"Other"));
  }
}

TEST_F(InstallDirectory, EmptyOrUnsetProgramFilesMeansTheCurrentDirectory) {
  fs::current_path(base());
  for (const wchar_t* value : {L"", static_cast<const wchar_t*>(nullptr)}) {
    SCOPED_TRACE(value ? "empty" : "unset");
    writeInstall(root());
    test::writeFile(base() / L"keep", "x");
    ::SetEnvironmentVariableW(L"ProgramFiles", value);
    const Status s = removeInstallDirectory();
    ASSERT_TRUE(s) << s.error().text;
    EXPECT_EQ(entriesBelow(base()), (std::vector<std::wstring>{L"keep"}));
  }
}

TEST_F(InstallDirectory, ParentNamedTavrinInOtherCaseIsNotTheTarget) {
  const fs::path parent = base() / L"tavrin";
  writeInstall(parent / L"Tavrin");
  test::writeFile(parent / L"keep.txt", "x");
  setProgramFiles(parent);
  const Status s = removeInstallDirectory();
  ASSERT_TRUE(s) << s.error().text;
  EXPECT_EQ(entriesBelow(parent), (std::vector<std::wstring>{L"keep.txt"}));
}

TEST_F(InstallDirectory, GuardRefusesATargetThatIsNotTavrinDirectlyInTheBase) {
  // Device names and device paths: GetFullPathNameW turns them into
  // \\.\ paths, whose target does not come out directly inside them.
  const std::wstring spellings[] = {L"NUL", base().wstring() + L"\\CON",
                                    L"\\\\.\\" + base().wstring()};
  writeInstall(root());
  const auto installed = entriesBelow(root());
  for (const std::wstring& spelling : spellings) {
    SCOPED_TRACE(narrow(spelling));
    setProgramFiles(spelling);
    const Status s = removeInstallDirectory();
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().text, "invalid uninstall directory");
    EXPECT_EQ(s.error().cause, nullptr);
    EXPECT_EQ(entriesBelow(root()), installed) << "nothing removed";
  }
}

// The path of `file` through the drive Wine gives the Unix root (Z:): another
// spelling of the same file.
fs::path throughUnixRoot(const fs::path& file) {
  using UnixName = char*(__cdecl*)(const wchar_t*);
  const auto unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"),
                                               "wine_get_unix_file_name")));
  if (!unixName) return {};
  char* name = unixName(file.c_str());
  if (!name) return {};
  std::wstring path = L"Z:" + wide(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  std::ranges::replace(path, L'/', L'\\');
  return path;
}

// What the running copy leaves: itself alone, under a name of its own in
// its folder, scheduled for deletion under that name (an install before the
// restart puts a new copy at the old name).
void expectRunningCopySetAside(const fs::path& folder, const std::vector<std::wstring>& entries,
                               const std::wstring& prefix) {
  ASSERT_FALSE(entries.empty());
  const std::wstring& renamed = entries.back();
  EXPECT_TRUE(renamed.starts_with(prefix + L"Tavrin-Setup.exe.removed-")) << narrow(renamed);
  EXPECT_TRUE(test::scheduledForDeletion(folder / renamed.substr(prefix.size())));
  EXPECT_FALSE(test::scheduledForDeletion(folder / L"Tavrin-Setup.exe"));
}

TEST_F(InstallDirectory, RunningFromInsideLeavesOnlyTheRunningFileScheduled) {
  struct Case {
    const char* name;
    std::vector<const wchar_t*> extra;  // directories made besides the install
    bool unixRoot;  // started through Z:, else as TAVRIN-SETUP.EXE
  };
  const Case cases[] = {
      {"the install's own layout", {}, false},
      // Each directory goes after its contents: y, then x.
      {"a directory whose only content is an empty directory", {L"x\\y"}, false},
      {"started through another drive's spelling of its path", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeInstall(root());
    for (const wchar_t* d : c.extra) fs::create_directories(root() / d);
    const fs::path exe = root() / L"Tavrin-Setup.exe";
    fs::create_directories(exe.parent_path());
    const fs::path started = c.unixRoot ? throughUnixRoot(exe) : root() / L"TAVRIN-SETUP.EXE";
    ASSERT_FALSE(started.empty());
    const test::Outcome o = runFrom(exe, started);
    ASSERT_EQ(o.exitCode, 0u) << o.err;
    const std::vector<std::wstring> left = entriesBelow(root());
    EXPECT_EQ(left.size(), 1u);
    expectRunningCopySetAside(root(), left, L"");
    fs::remove_all(root());
  }
}

TEST_F(InstallDirectory, RunningFromBelowLeavesTheRunningFileAndItsDirectories) {
  writeInstall(root());
  test::writeFile(root() / L"bin\\other.dll", "x");
  const fs::path exe = root() / L"bin\\Tavrin-Setup.exe";
  const test::Outcome o = runFrom(exe, exe);
  ASSERT_EQ(o.exitCode, 0u) << o.err;
  const std::vector<std::wstring> left = entriesBelow(root());
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left.front(), L"bin");
  expectRunningCopySetAside(root() / L"bin", left, L"bin\\");
}

// What the second pass leaves is the uninstall's error: an entry that
// appears in a folder after the pass listed it keeps that folder, and the
// error names it.
TEST_F(InstallDirectory, AnEntryThatAppearsDuringTheSecondPassFailsTheRemovalNamingItsFolder) {
  writeInstall(root());
  const std::string licenses = text(root() / L"LICENSES");
  const Status s = removeInstallDirectory([&](const WalkEntry& directory) {
    if (directory.path() == licenses) test::writeFile(root() / L"LICENSES\\late.txt", "x");
  });
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().text, "remove " + licenses + ": " + winErrorText(ERROR_DIR_NOT_EMPTY));
  EXPECT_EQ(entriesBelow(root()), (std::vector<std::wstring>{L"LICENSES", L"LICENSES\\late.txt"}));
}

}  // namespace
}  // namespace tavrin
