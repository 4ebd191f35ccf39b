// The two guards against an installation in use: the PowerShell check for
// a running client (the test tool stands in for PowerShell) and the wait
// for the executables, against real sharing rules and real running images.
#include "host/processes/guards.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "base/paths.h"
#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "support/expected.h"
#include "support/fake_tool.h"

namespace tavrin {
namespace {

using test::FakeCall;
using test::FakeRule;
using test::FakeTools;
using test::ScopedEnv;
using test::Stream;
using test::TempDir;
using Strings = std::vector<std::string>;

constexpr std::string_view refusal = "请先退出 Tavrin 界面，再安装或卸载。后台连接暂时保持";

std::string str(const std::filesystem::path& path) { return narrow(path.wstring()); }

class ClientGuard : public ::testing::Test {
 protected:
  void SetUp() override { tools.place(pinned); }

  FakeTools tools;
  TempDir windows;
  const std::string pinned =
      joinPath({str(windows.path()), "System32", "WindowsPowerShell", "v1.0", "powershell.exe"});
  ScopedEnv env{"SystemRoot", str(windows.path())};
};

TEST_F(ClientGuard, AsksPowershellAboutTheClientOfThisInstallation) {
  // The install directory, and the client's path as it must stand between
  // the single quotes of the script.
  const std::pair<std::string, std::string> cases[] = {
      {"C:\\Program Files\\Tavrin", "C:\\Program Files\\Tavrin\\Tavrin.exe"},
      {"C:\\Users\\O'Brien\\Tavrin\\", "C:\\Users\\O''Brien\\Tavrin\\Tavrin.exe"},
      {"D:\\O’Brien’s ‘new’ ‚x‛\\Tavrin", "D:\\O’’Brien’’s ‘‘new’’ ‚‚x‛‛\\Tavrin\\Tavrin.exe"},
  };
  for (const auto& [root, quoted] : cases) {
    tools.clearCalls();
    ASSERT_TRUE(ensureUIClosed(root)) << root;
    const std::vector<FakeCall> calls = tools.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv,
              (Strings{pinned, "-NoProfile", "-NonInteractive", "-Command",
                       test::clientCheckScript(quoted)}));
  }
}

TEST_F(ClientGuard, EveryFailedCheckIsTheSameRefusal) {
  for (std::uint32_t code : {1u, 1603u, 0xC0000005u}) {
    tools.answer({{.writes = {{Stream::err, "Get-Process : something\r\n"}}, .exitCode = code}});
    const Status result = ensureUIClosed("C:\\Program Files\\Tavrin");
    ASSERT_FALSE(result) << code;
    EXPECT_EQ(result.error().text, refusal);
    // What the check answered stays with the refusal, for the run's record.
    ASSERT_TRUE(result.error().cause);
    EXPECT_NE(result.error().cause->text.find("Get-Process : something"), std::string::npos)
        << result.error().cause->text;
    EXPECT_EQ(exitStatusOf(result.error()), code);
    EXPECT_EQ(errorCode(result.error()), 0u);
  }
  std::filesystem::remove(pinned);
  const Status missing = ensureUIClosed("C:\\Program Files\\Tavrin");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, refusal);
  // Why the check could not run.
  ASSERT_TRUE(missing.error().cause);
  EXPECT_NE(missing.error().cause->text.find("powershell.exe"), std::string::npos)
      << missing.error().cause->text;
}

class FileGuard : public ::testing::Test {
 protected:
  void create(std::wstring_view name) const { test::writeFile(root / name, "MZ"); }

  // The wait with its deadline already passed: every file gets exactly one
  // attempt, so success means nothing was waited for.
  Status oneAttempt() const {
    return waitPayloadWritable(str(root), std::chrono::steady_clock::now());
  }

  std::string busy(std::string_view name, std::string_view cause) const {
    return "请退出占用 " + std::string(name) + " 的进程后重试: open " +
           joinPath({str(root), name}) + ": " + std::string(cause);
  }

  TempDir temp;
  const std::filesystem::path root = temp.path() / L"Tavrin";
};

TEST_F(FileGuard, NoInstallDirectoryYet) {
  EXPECT_TRUE(oneAttempt());
  EXPECT_TRUE(waitPayloadWritable(str(root)));
}

TEST_F(FileGuard, FreeFilesOpenAtOnceAndKeepTheirAttributes) {
  create(L"Tavrin.exe");
  create(L"frpc.exe");  // TavrinAgent.exe is missing: no obstacle either
  const DWORD before = ::GetFileAttributesW((root / L"Tavrin.exe").c_str());
  EXPECT_TRUE(oneAttempt());
  create(L"TavrinAgent.exe");
  EXPECT_TRUE(waitPayloadWritable(str(root)));
  EXPECT_EQ(::GetFileAttributesW((root / L"Tavrin.exe").c_str()), before);
  EXPECT_EQ(before & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(FileGuard, HowAnotherHolderSharesTheFileDecides) {
  for (const wchar_t* name : {L"Tavrin.exe", L"TavrinAgent.exe", L"frpc.exe"}) create(name);
  struct Case {
    DWORD access, share;
    bool free;
  };
  const Case cases[] = {
      {GENERIC_READ, 0, false},
      {GENERIC_READ, FILE_SHARE_READ, false},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, false},
      {DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
      {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, true},
      {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
  };
  for (const Case& c : cases) {
    UniqueFile held(::CreateFileW((root / L"TavrinAgent.exe").c_str(), c.access, c.share, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const Status result = oneAttempt();
    EXPECT_EQ(result.has_value(), c.free) << c.access << " " << c.share;
    if (result) continue;
    EXPECT_EQ(result.error().text, busy("TavrinAgent.exe", winErrorText(ERROR_SHARING_VIOLATION)));
    ASSERT_TRUE(result.error().cause);
    EXPECT_EQ(result.error().cause->text, "open " + joinPath({str(root), "TavrinAgent.exe"}) +
                                              ": " + winErrorText(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(errorCode(result.error()), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
  }
}

TEST_F(FileGuard, ADirectoryOfThatNameNeverOpens) {
  create(L"Tavrin.exe");
  std::filesystem::create_directories(root / L"frpc.exe");
  const Status result = oneAttempt();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, busy("frpc.exe", "is a directory"));
  ASSERT_TRUE(result.error().cause);
  EXPECT_EQ(result.error().cause->text,
            "open " + joinPath({str(root), "frpc.exe"}) + ": is a directory");
}

TEST_F(FileGuard, WaitsWhileTheAgentRunsAndGoesOnWhenItHasExited) {
  FakeTools tools;
  tools.place(root / L"TavrinAgent.exe");
  tools.answer({{.tool = "TavrinAgent.exe", .sleepMs = 1500}});
  const UniqueHandle agent = tools.start(root / L"TavrinAgent.exe");
  ASSERT_TRUE(agent);
  for (int i = 0; i < 1000 && tools.calls().empty(); ++i) ::Sleep(10);
  ASSERT_EQ(tools.calls().size(), 1u) << "the agent stand-in did not start";
  // Its running image cannot be opened for writing.
  ASSERT_FALSE(oneAttempt());

  EXPECT_TRUE(waitPayloadWritable(str(root)));
  EXPECT_EQ(::WaitForSingleObject(agent.get(), 0), WAIT_OBJECT_0) << "returned while the agent ran";
  EXPECT_EQ(::WaitForSingleObject(agent.get(), 30000), WAIT_OBJECT_0)
      << "the agent stand-in still runs 30 s later";
}

// The three files share one deadline: time spent waiting for the first is
// lost to the others. Tavrin.exe comes free 2 s into a 3 s wait; frpc.exe,
// busy throughout, then has the 1 s that is left, not 3 s of its own.
TEST_F(FileGuard, TheThreeFilesShareOneDeadline) {
  for (const wchar_t* name : {L"Tavrin.exe", L"TavrinAgent.exe", L"frpc.exe"}) create(name);
  UniqueFile client(::CreateFileW((root / L"Tavrin.exe").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  const UniqueFile frpc(::CreateFileW((root / L"frpc.exe").c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(client && frpc);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    client.reset();
  });
  const auto start = std::chrono::steady_clock::now();
  const Status result = waitPayloadWritable(str(root), start + std::chrono::seconds(3));
  const auto took = std::chrono::steady_clock::now() - start;
  release.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, busy("frpc.exe", winErrorText(ERROR_SHARING_VIOLATION)));
  EXPECT_GE(took, std::chrono::seconds(3));
  // A deadline of its own for frpc.exe would have ended the wait after 5 s.
  EXPECT_LT(took, std::chrono::milliseconds(4500));
}

// The one test that lets the real 30 s deadline pass.
TEST_F(FileGuard, AFileStillBusyAtTheDeadlineIsNamed) {
  create(L"Tavrin.exe");
  create(L"TavrinAgent.exe");
  std::filesystem::create_directories(root / L"frpc.exe");
  const UniqueFile held(::CreateFileW((root / L"Tavrin.exe").c_str(), GENERIC_READ, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  const auto start = std::chrono::steady_clock::now();
  const Status result = waitPayloadWritable(str(root));
  const auto took = std::chrono::steady_clock::now() - start;
  // 30 s, then one last attempt; a wait of 40 s or more has another deadline.
  EXPECT_GE(took, std::chrono::seconds(30));
  EXPECT_LT(took, std::chrono::seconds(40));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text, busy("Tavrin.exe", winErrorText(ERROR_SHARING_VIOLATION)));
  EXPECT_EQ(errorCode(result.error()), static_cast<std::uint32_t>(ERROR_SHARING_VIOLATION));
}

}  // namespace
}  // namespace tavrin
