// The owner SID against the real token and the real SID parser.
#include <windows.h>
// after windows.h
#include <sddl.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "entry/owner.h"
#include "expected.h"
#include "host/win/handles.h"
#include "host/win/wide.h"

namespace tavrin::test {
namespace {

std::string ownTokenUser() {
  HANDLE token = nullptr;
  EXPECT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  const UniqueHandle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<std::byte> buffer(size);
  EXPECT_TRUE(::GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
  wchar_t* text = nullptr;
  const auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
  EXPECT_TRUE(::ConvertSidToStringSidW(user->User.Sid, &text));
  const UniqueLocal freed(text);
  return narrow(text);
}

// The prefix's user is no LocalSystem: the console is not asked.
TEST(Owner, EmptyStandsForTheTokenUser) {
  const Result<OwnerChoice> owner = settleOwner("");
  ASSERT_TRUE(owner) << owner.error().text;
  EXPECT_EQ(owner->sid, ownTokenUser());
  EXPECT_EQ(owner->source, OwnerSource::processUser);
  EXPECT_TRUE(owner->sid.starts_with("S-1-")) << owner->sid;
}

// What a run as LocalSystem would take: Wine has one session, attached to
// the console, whose user is the prefix's.
TEST(Owner, TheConsoleSessionsUser) {
  EXPECT_EQ(consoleUserSid(), std::optional<std::string>(ownTokenUser()));
}

// A real agent service, registered with `commandLine`, for as long as the
// object lives.
class RegisteredAgent {
 public:
  explicit RegisteredAgent(const std::wstring& commandLine)
      : manager_(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)) {
    service_.reset(::CreateServiceW(manager_.get(), L"TavrinAgent", L"TavrinAgent",
                                    SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                    SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                                    commandLine.c_str(), nullptr, nullptr, nullptr, nullptr,
                                    nullptr));
    EXPECT_TRUE(service_) << ::GetLastError();
  }
  ~RegisteredAgent() {
    if (service_) ::DeleteService(service_.get());
  }

 private:
  UniqueService manager_, service_;
};

// An update without -owner-sid keeps the owner that the installed agent's
// command line names, as the service manager holds it; a command line
// without a valid one leaves the decision to the token.
TEST(Owner, TheInstalledAgentsOwnerIsKept) {
  const std::string installed = "S-1-5-21-1111111111-2222222222-3333333333-1003";
  struct Case {
    std::wstring commandLine;
    std::string sid;
    OwnerSource source;
  };
  const Case cases[] = {
      {L"\"C:\\Program Files\\Tavrin\\TavrinAgent.exe\" -owner-sid " + wide(installed),
       installed, OwnerSource::installedAgent},
      {L"\"C:\\Program Files\\Tavrin\\TavrinAgent.exe\" -owner-sid S-1-5-21-x",
       ownTokenUser(), OwnerSource::processUser},
      {L"\"C:\\Program Files\\Tavrin\\TavrinAgent.exe\"", ownTokenUser(),
       OwnerSource::processUser},
      // The program's own name is no argument.
      {L"-owner-sid " + wide(installed), ownTokenUser(), OwnerSource::processUser},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.commandLine));
    const RegisteredAgent agent(c.commandLine);
    const Result<OwnerChoice> owner = settleOwner("");
    ASSERT_TRUE(owner) << owner.error().text;
    EXPECT_EQ(owner->sid, c.sid);
    EXPECT_EQ(owner->source, c.source);
    // A typed owner still wins.
    const Result<OwnerChoice> typed = settleOwner("S-1-5-32-544");
    ASSERT_TRUE(typed) << typed.error().text;
    EXPECT_EQ(typed->source, OwnerSource::typed);
  }
}

TEST(Owner, AcceptedTextPassesExactlyAsTyped) {
  for (const std::string typed : {"S-1-5-18", "S-1-5-32-544", "BA", "S-1-5-21-1-2-3-1001"}) {
    const Result<OwnerChoice> owner = settleOwner(typed);
    ASSERT_TRUE(owner) << typed << ": " << owner.error().text;
    EXPECT_EQ(owner->sid, typed);
    EXPECT_EQ(owner->source, OwnerSource::typed);
  }
}

TEST(Owner, RejectedTextIsTheSystemsError) {
  for (const std::string typed : {"bad", "S-1-5-21-x", "-silent", "S-", " S-1-5-18x"}) {
    const Result<OwnerChoice> owner = settleOwner(typed);
    ASSERT_FALSE(owner) << typed;
    EXPECT_EQ(owner.error().text, systemMessage(ERROR_INVALID_SID)) << typed;
    EXPECT_EQ(errorCode(owner.error()), static_cast<std::uint32_t>(ERROR_INVALID_SID)) << typed;
  }
}

}  // namespace
}  // namespace tavrin::test
