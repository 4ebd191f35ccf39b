// Install holds the install, data and tunnel directories from their
// creation to its end. A held directory cannot be opened by anyone else for
// writing or deleting, so it cannot be renamed, deleted or turned into a
// link; icacls (which opens for owner and rules only) still works on it, and
// files still go in. The data and tunnel directories are created with their
// final security, or taken over through the handle that holds them. (Wine
// cannot make links and stores no security descriptor: that a link is
// refused, and the descriptors themselves, are checked as decisions and
// texts in tests/portable; what the take-over did to each entry is seen
// through the report it gives tests.)
#include <gtest/gtest.h>
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/directory_security.h"
#include "host/files/entries.h"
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
    const Result<SecuredDirectory> secured = secureDirectory(text(path), dataDirectorySecurity());
    if (path == file) {
      ASSERT_FALSE(secured);
      EXPECT_EQ(secured.error().text, error);
    }
  }
}

// The security descriptors as Windows reads them from the program's texts,
// written back as text: the same rules, written by hand from the access
// rules the icacls runs leave.
TEST(SecureDirectory, WindowsReadsTheDescriptorsAsWritten) {
  const std::pair<std::string, std::string> cases[] = {
      {dataDirectorySecurity(), "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
      {tunnelDirectorySecurity(), "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;LS)"},
      {takenOverSecurity(), "O:BAD:"},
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
  }
}

TEST(SecureDirectory, AMissingDirectoryIsCreatedAndHeld) {
  ASSERT_TRUE(enableTakeOverPrivileges());
  test::TempDir dir;
  const fs::path path = dir.path() / L"Tavrin";
  Result<SecuredDirectory> secured = secureDirectory(text(path), dataDirectorySecurity());
  ASSERT_TRUE(secured) << secured.error().text;
  EXPECT_FALSE(secured->existed);
  EXPECT_TRUE(fs::is_directory(path));
  expectHeld(path);
}

TEST(SecureDirectory, AnExistingDirectoryIsTakenOverWithItsContentsAsTheyWere) {
  ASSERT_TRUE(enableTakeOverPrivileges());
  test::TempDir dir;
  const fs::path path = dir.path() / L"TavrinTunnel";
  test::writeFile(path / L"wg-tavrin.conf", "[Interface]\n");
  test::writeFile(path / L"sub" / L"deeper" / L"x.bin", std::string("\0\1\2", 3));
  Result<SecuredDirectory> secured = secureDirectory(text(path), tunnelDirectorySecurity());
  ASSERT_TRUE(secured) << secured.error().text;
  EXPECT_TRUE(secured->existed);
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

// Someone else's files and folders, at every depth, in a data directory
// that existed before the install: each is taken over (what LocalSystem or
// Administrators own is kept as it is), nothing else is touched, and every
// byte stays. Wine keeps no owner, so what was done is seen in the report.
TEST(SecureDirectory, EverythingPlantedInAnExistingDirectoryIsTakenOverAndKept) {
  ASSERT_TRUE(enableTakeOverPrivileges());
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
  const fs::path planted[] = {L"a", L"a/b", L"a/b/c", L"a/b/c/deep.txt", L"a/b/二.txt",
                              L"a/empty", L"a/one.bin", L"device.json", L"z", L"z/last"};

  std::map<std::string, std::string> expected;
  for (const fs::path& name : planted) {
    const fs::path full = (root / name).make_preferred();
    const std::string owner = ownerSid(full);
    ASSERT_FALSE(owner.empty()) << text(full);
    expected[text(full)] = owner == "S-1-5-18" || owner == "S-1-5-32-544" ? "keep" : "take over";
  }
  std::map<std::string, std::string> done;
  const auto taken = [&done](std::string_view path, TakeOver what) {
    EXPECT_TRUE(done.emplace(std::string(path), said(what)).second) << "twice: " << path;
  };
  Result<SecuredDirectory> secured = secureDirectory(text(root), dataDirectorySecurity(), taken);
  ASSERT_TRUE(secured) << secured.error().text;
  EXPECT_TRUE(secured->existed);
  EXPECT_EQ(done, expected);
  for (const auto& [name, bytes] : files) EXPECT_EQ(test::readFile(root / name), bytes) << text(name);
  EXPECT_TRUE(fs::is_directory(root / L"a" / L"empty"));
  expectHeld(root);
}

}  // namespace
}  // namespace tavrin
