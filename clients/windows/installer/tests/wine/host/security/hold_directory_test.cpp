// Install holds the install, data and tunnel directories from their
// creation until it starts the agent. A held directory cannot be opened by
// anyone else for writing or deleting, so it cannot be renamed or deleted;
// an open for attributes (enough, on Windows, to make an empty directory a
// mount point), owner or rules is not held off. The data and tunnel
// directories are created with their security, re-secured through the
// handle that holds them, or, when someone else made them, moved aside and
// made anew. (Wine cannot make links and stores no security descriptor or
// owner: that a link is refused, the descriptors, and the decisions taken
// from owners are checked as texts and tables in tests/portable; what was
// done to each entry, and the branch for someone else's directory, are
// reached through the hooks the code gives tests.)
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/directory_security.h"
#include "host/files/entries.h"
#include "host/files/file_read.h"
#include "host/security/secure_directory.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "support/process.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

std::string text(const fs::path& path) { return narrow(path.wstring()); }

// What another process gets when it opens `path` for `access`: 0 or the
// Windows error.
std::uint32_t openElsewhere(const fs::path& path, DWORD access) {
  test::Launch launch;
  launch.program = test::buildDir() / L"open_entry.exe";
  launch.args = {text(path), std::to_string(access)};
  return test::runProgram(launch).exitCode;
}

void expectHeld(const fs::path& held) {
  EXPECT_EQ(openElsewhere(held, FILE_WRITE_DATA), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(openElsewhere(held, FILE_APPEND_DATA), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(openElsewhere(held, DELETE), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(openElsewhere(held, WRITE_DAC | WRITE_OWNER | READ_CONTROL), 0u);
  // Not held off either: why each held directory is checked again.
  EXPECT_EQ(openElsewhere(held, FILE_WRITE_ATTRIBUTES), 0u);
  EXPECT_EQ(openElsewhere(held, FILE_LIST_DIRECTORY), 0u);
  const fs::path moved = held.parent_path() / L"moved";
  EXPECT_FALSE(::MoveFileExW(held.c_str(), moved.c_str(), 0));
  EXPECT_FALSE(::RemoveDirectoryW(held.c_str()));
  EXPECT_TRUE(fs::is_directory(held));
  test::writeFile(held / L"file.txt", "x");
  EXPECT_EQ(test::readFile(held / L"file.txt"), "x");
  fs::create_directory(held / L"sub");
  EXPECT_TRUE(fs::is_directory(held / L"sub"));
}

TEST(HoldDirectory, OthersCannotWriteOrDeleteButRulesCanBeSetAndFilesGoIn) {
  test::TempDir dir;
  const fs::path held = dir.path() / L"数据";
  fs::create_directory(held);
  {
    Result<UniqueFile> handle = holdDirectory(text(held));
    ASSERT_TRUE(handle) << handle.error().text;
    expectHeld(held);
    EXPECT_TRUE(checkHeldDirectory(handle->get(), text(held)));
  }
  EXPECT_EQ(openElsewhere(held, FILE_WRITE_DATA | DELETE), 0u);
  const fs::path moved = dir.path() / L"moved";
  EXPECT_TRUE(::MoveFileExW(held.c_str(), moved.c_str(), 0));
}

TEST(HoldDirectory, NoHoldWhileAnotherProgramHasItOpenForWriting) {
  test::TempDir dir;
  const fs::path path = dir.path() / L"open";
  fs::create_directory(path);
  const UniqueFile other(::CreateFileW(path.c_str(), FILE_WRITE_DATA,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(other);
  const Result<UniqueFile> handle = holdDirectory(text(path));
  ASSERT_FALSE(handle);
  EXPECT_EQ(handle.error().text, "open " + text(path) + ": " + winErrorText(ERROR_SHARING_VIOLATION));
}

TEST(HoldDirectory, AnythingButADirectoryIsRefused) {
  test::TempDir dir;
  const fs::path file = dir.path() / L"file", missing = dir.path() / L"missing";
  test::writeFile(file, "x");
  const std::pair<fs::path, std::string> cases[] = {
      {file, "mkdir " + text(file) + ": not a directory"},
      {missing, "open " + text(missing) + ": " + winErrorText(ERROR_FILE_NOT_FOUND)},
  };
  for (const auto& [path, error] : cases) {
    const Result<UniqueFile> handle = holdDirectory(text(path));
    ASSERT_FALSE(handle) << text(path);
    EXPECT_EQ(handle.error().text, error);
    const Result<SecuredDirectory> secured = secureDirectory(text(path), ProtectedFolder::data);
    if (path == file) {
      ASSERT_FALSE(secured);
      EXPECT_EQ(secured.error().text, error);
    }
  }
}

// The security descriptors as Windows reads them from the program's texts,
// written back as text: the rules written by hand, and none for
// LocalService, whose rule on the tunnel directory comes from its icacls run.
TEST(SecureDirectory, WindowsReadsTheDescriptorsAsWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {folderSecurity(), "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
      {takenOverSecurity(true), "O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)"},
      {takenOverSecurity(false), "O:BAD:AI(A;ID;FA;;;SY)(A;ID;FA;;;BA)"},
  };
  for (const auto& [sddl, expected] : cases) {
    Result<UniqueLocal> sd = securityDescriptor(sddl);
    ASSERT_TRUE(sd) << sddl;
    wchar_t* back = nullptr;
    ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
        sd->get(), SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &back,
        nullptr));
    const UniqueLocal held(back);
    EXPECT_EQ(narrow(back), expected);
    EXPECT_EQ(narrow(back).find(";LS)"), std::string::npos);
  }
}

// Each creating call's descriptor, as text, by the path it creates.
struct Creations {
  SecureHooks hooks;
  std::vector<std::pair<std::string, std::string>> seen;

  Creations() {
    hooks.creating = [this](std::string_view path, const SECURITY_ATTRIBUTES& attributes) {
      wchar_t* sddl = nullptr;
      ASSERT_TRUE(::ConvertSecurityDescriptorToStringSecurityDescriptorW(
          attributes.lpSecurityDescriptor, SDDL_REVISION_1,
          OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &sddl, nullptr));
      const UniqueLocal held(sddl);
      seen.emplace_back(path, narrow(sddl));
    };
  }
};

// Both directories are created with the system and administrators alone:
// LocalService's rule on the tunnel directory comes later, from icacls.
TEST(SecureDirectory, AMissingDirectoryIsCreatedAndHeld) {
  for (const auto& [name, folder] : {std::pair{L"Tavrin", ProtectedFolder::data},
                                     std::pair{L"TavrinTunnel", ProtectedFolder::tunnel}}) {
    SCOPED_TRACE(narrow(name));
    test::TempDir dir;
    const fs::path path = dir.path() / name;
    Creations creations;
    Result<SecuredDirectory> secured = secureDirectory(text(path), folder, creations.hooks);
    ASSERT_TRUE(secured) << secured.error().text;
    EXPECT_FALSE(secured->existed);
    EXPECT_TRUE(fs::is_directory(path));
    expectHeld(path);
    EXPECT_EQ(creations.seen, (std::vector<std::pair<std::string, std::string>>{
                                  {text(path), "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"}}));
  }
}

// Wine reads every owner as the prefix's user, which is also the owner
// of what this run creates: the branch for the product's own directory.
TEST(SecureDirectory, AnExistingDirectoryOfTheInstallersIsKeptWithItsContentsAsTheyWere) {
  test::TempDir dir;
  const fs::path path = dir.path() / L"TavrinTunnel";
  test::writeFile(path / L"wg-tavrin.conf", "[Interface]\n");
  test::writeFile(path / L"sub" / L"deeper" / L"x.bin", std::string("\0\1\2", 3));
  std::string seen;
  SecureHooks hooks;
  hooks.owner = [&seen](std::string_view, std::string& owner) { seen = owner; };
  Result<SecuredDirectory> secured = secureDirectory(text(path), ProtectedFolder::tunnel, hooks);
  ASSERT_TRUE(secured) << secured.error().text;
  EXPECT_TRUE(secured->existed);
  EXPECT_EQ(secured->movedAside, "");
  const Result<std::string> creator = creatorOwner(text(dir.path()), "probe");
  ASSERT_TRUE(creator) << creator.error().text;
  EXPECT_EQ(seen, *creator);
  // The probe it was read from is gone with its handle.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(test::readFile(path / L"wg-tavrin.conf"), "[Interface]\n");
  EXPECT_EQ(test::readFile(path / L"sub" / L"deeper" / L"x.bin"), std::string("\0\1\2", 3));
  const Result<std::string> owner = ownerOf(secured->hold.get());
  ASSERT_TRUE(owner) << owner.error().text;
  EXPECT_TRUE(owner->starts_with("S-1-")) << *owner;
  expectHeld(path);
}

// The owner of `path` as SID text, read by its path with the system's own
// call (not the take-over's).
std::string ownerSid(const fs::path& path) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
    return {};
  const UniqueLocal held(sd);
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(owner, &text)) return {};
  const UniqueLocal heldText(text);
  return narrow(text);
}

std::string said(TakeOver what) {
  switch (what) {
    case TakeOver::keep: return "keep";
    case TakeOver::takeOver: return "take over";
    case TakeOver::remove: return "remove";
  }
  return "?";
}

// Entries at every depth in a data directory that existed before the
// install: each is dealt with as the decision table says for the owner Wine
// reads (what LocalSystem or Administrators own is kept as it is, anyone
// else's is taken over), a second name of a file outside the tree is
// removed without touching that file, and every other byte stays. Wine
// keeps no owner, so what was done is seen in the report.
TEST(SecureDirectory, EverythingPlantedInAnExistingDirectoryIsSeenToAndKept) {
  test::TempDir dir;
  const fs::path root = dir.path() / L"Tavrin";
  const std::vector<std::pair<fs::path, std::string>> files = {
      {L"device.json", "{\"id\":1}"},
      {L"a/one.bin", std::string("\0\xff\r\n", 4)},
      {L"a/b/c/deep.txt", "deep"},
      {L"a/b/二.txt", ""},
      {L"z/last", "z"},
  };
  for (const auto& [name, bytes] : files) test::writeFile(root / name, bytes);
  fs::create_directories(root / L"a" / L"empty");
  const fs::path outside = dir.path() / L"outside.exe";
  test::writeFile(outside, "MZ outside");
  ASSERT_TRUE(::CreateHardLinkW((root / L"a" / L"link.exe").c_str(), outside.c_str(), nullptr));
  const fs::path planted[] = {L"a", L"a/b", L"a/b/c", L"a/b/c/deep.txt", L"a/b/二.txt",
                              L"a/empty", L"a/one.bin", L"device.json", L"z", L"z/last"};

  std::map<std::string, std::string> expected;
  for (const fs::path& name : planted) {
    const fs::path full = (root / name).make_preferred();
    const std::string owner = ownerSid(full);
    ASSERT_FALSE(owner.empty()) << text(full);
    expected[text(full)] = owner == "S-1-5-18" || owner == "S-1-5-32-544" ? "keep" : "take over";
  }
  expected[text((root / L"a" / L"link.exe").make_preferred())] = "remove";
  std::map<std::string, std::string> done;
  SecureHooks hooks;
  hooks.taken = [&done](std::string_view path, TakeOver what) {
    EXPECT_TRUE(done.emplace(std::string(path), said(what)).second) << "twice: " << path;
  };
  Result<SecuredDirectory> secured = secureDirectory(text(root), ProtectedFolder::data, hooks);
  ASSERT_TRUE(secured) << secured.error().text;
  EXPECT_TRUE(secured->existed);
  EXPECT_EQ(done, expected);
  for (const auto& [name, bytes] : files) EXPECT_EQ(test::readFile(root / name), bytes) << text(name);
  EXPECT_TRUE(fs::is_directory(root / L"a" / L"empty"));
  EXPECT_FALSE(fs::exists(root / L"a" / L"link.exe"));
  EXPECT_EQ(test::readFile(outside), "MZ outside");
  expectHeld(root);
}

// Whether each of the three privileges is enabled in this process's token.
std::vector<bool> privilegesEnabled() {
  UniqueHandle token;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
  std::vector<LONGLONG> buffer(1024);
  DWORD size = 0;
  if (!::GetTokenInformation(token.get(), TokenPrivileges, buffer.data(),
                             static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)), &size))
    return {};
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  std::vector<bool> enabled;
  for (const wchar_t* name : {SE_BACKUP_NAME, SE_RESTORE_NAME, SE_TAKE_OWNERSHIP_NAME}) {
    LUID luid{};
    if (!::LookupPrivilegeValueW(nullptr, name, &luid)) return {};
    bool on = false;
    for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
      const LUID_AND_ATTRIBUTES& p = privileges->Privileges[i];
      if (p.Luid.LowPart == luid.LowPart && p.Luid.HighPart == luid.HighPart)
        on = (p.Attributes & SE_PRIVILEGE_ENABLED) != 0;
    }
    enabled.push_back(on);
  }
  return enabled;
}

// Someone else's directory, with files in it and handles its maker opened
// beforehand (to the directory, with the right to change its rules, and to
// a planted file): it is renamed aside whole, never entered, and a new,
// empty one takes its place. The old handles reach only the old directory.
// Wine reads every owner as the installer's, so the test says the owner is
// another user's, as Windows would read it.
TEST(SecureDirectory, SomeoneElsesDirectoryIsMovedAsideAndANewOneMade) {
  test::TempDir dir;
  const fs::path path = dir.path() / L"TavrinTunnel";
  test::writeFile(path / L"wg-tavrin.conf", "[Interface]\nPrivateKey = planted\n");
  test::writeFile(path / L"sub" / L"x.bin", "x");
  const UniqueFile oldDirectory(::CreateFileW(
      path.c_str(), FILE_LIST_DIRECTORY | READ_CONTROL | WRITE_DAC | FILE_WRITE_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(oldDirectory);
  const UniqueFile plantedFile(::CreateFileW(
      (path / L"wg-tavrin.conf").c_str(), GENERIC_READ | GENERIC_WRITE,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(plantedFile);

  const std::string user = "S-1-5-21-1111111111-2222222222-3333333333-1001";
  std::vector<bool> duringPrivileges;
  bool entered = false;
  SecureHooks hooks;
  hooks.owner = [&](std::string_view seen, std::string& owner) {
    EXPECT_EQ(seen, text(path));
    owner = user;
    duringPrivileges = privilegesEnabled();
  };
  hooks.taken = [&entered](std::string_view, TakeOver) { entered = true; };
  const std::vector<bool> before = privilegesEnabled();
  Result<SecuredDirectory> secured = secureDirectory(text(path), ProtectedFolder::tunnel, hooks);
  ASSERT_TRUE(secured) << secured.error().text;
  EXPECT_FALSE(secured->existed);
  EXPECT_FALSE(entered);
  // Enabled while the old directory was looked at and moved, and put back
  // (nothing else in this program enables them).
  EXPECT_EQ(duringPrivileges, (std::vector<bool>{true, true, true}));
  EXPECT_EQ(privilegesEnabled(), before);
  EXPECT_EQ(privilegesEnabled(), (std::vector<bool>{false, false, false}));

  // The old one, whole, beside the new one under a fresh name.
  const fs::path aside = wide(secured->movedAside);
  EXPECT_EQ(aside.parent_path(), path.parent_path());
  EXPECT_TRUE(aside.filename().wstring().starts_with(L"TavrinTunnel.aside-")) << text(aside);
  EXPECT_EQ(test::readFile(aside / L"wg-tavrin.conf"), "[Interface]\nPrivateKey = planted\n");
  EXPECT_EQ(test::readFile(aside / L"sub" / L"x.bin"), "x");
  // The new one: empty, held.
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_TRUE(fs::is_empty(path));
  expectHeld(path);

  // What the old handles reach: the old directory and file only.
  const char later[] = "written later";
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(plantedFile.get(), later, sizeof(later) - 1, &written, nullptr));
  EXPECT_FALSE(fs::exists(path / L"wg-tavrin.conf"));
  EXPECT_TRUE(test::readFile(aside / L"wg-tavrin.conf").starts_with("written later"));
  EXPECT_TRUE(sameFile(oldDirectory.get(),
                       UniqueFile(::CreateFileW(aside.c_str(), FILE_READ_ATTRIBUTES,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                    FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS, nullptr))
                           .get()));
}

// Someone else who makes the directory again after its first one went
// aside loses that one too, under a name of its own: nothing moved aside
// earlier is ever replaced. The new one is made as a missing one is.
TEST(SecureDirectory, SomeoneElsesDirectoryMadeAgainGoesAsideUnderAnotherName) {
  test::TempDir dir;
  const fs::path path = dir.path() / L"TavrinTunnel";
  Creations creations;
  creations.hooks.owner = [](std::string_view, std::string& owner) {
    owner = "S-1-5-21-1111111111-2222222222-3333333333-1001";
  };
  std::vector<fs::path> asides;
  for (const std::string planted : {"first", "second"}) {
    test::writeFile(path / L"planted.txt", planted);
    Result<SecuredDirectory> secured =
        secureDirectory(text(path), ProtectedFolder::tunnel, creations.hooks);
    ASSERT_TRUE(secured) << secured.error().text;
    asides.push_back(wide(secured->movedAside));
  }
  ASSERT_NE(asides[0], asides[1]);
  EXPECT_EQ(test::readFile(asides[0] / L"planted.txt"), "first");
  EXPECT_EQ(test::readFile(asides[1] / L"planted.txt"), "second");
  EXPECT_TRUE(fs::is_empty(path));
  const std::pair<std::string, std::string> made{text(path),
                                                 "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"};
  EXPECT_EQ(creations.seen, (std::vector{made, made, made, made}));
}

// Moving aside never replaces what holds a name already, and fails naming
// the directory when it cannot be done: here the directory is someone's
// current directory (a handle that does not share deletion).
TEST(SecureDirectory, SomeoneElsesDirectoryThatCannotBeMovedAsideEndsWithAnErrorNamingIt) {
  test::TempDir dir;
  const fs::path path = dir.path() / L"Tavrin";
  test::writeFile(path / L"identity.key", "planted");
  const UniqueFile blocker(::CreateFileW(path.c_str(), FILE_TRAVERSE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(blocker);
  SecureHooks hooks;
  hooks.owner = [](std::string_view, std::string& owner) { owner = "S-1-5-32-545"; };
  const std::vector<bool> before = privilegesEnabled();
  const Result<SecuredDirectory> secured = secureDirectory(text(path), ProtectedFolder::data, hooks);
  ASSERT_FALSE(secured);
  EXPECT_EQ(secured.error().text, "mkdir " + text(path) +
                                      ": someone else's directory (owner S-1-5-32-545) could not "
                                      "be moved aside: " +
                                      winErrorText(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(test::readFile(path / L"identity.key"), "planted");
  EXPECT_EQ(privilegesEnabled(), before);
  EXPECT_EQ(privilegesEnabled(), (std::vector<bool>{false, false, false}));
}

}  // namespace
}  // namespace tavrin
