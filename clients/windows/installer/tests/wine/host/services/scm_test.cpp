// The service operations against Wine's real Service Control Manager, with
// test_service.exe as the service program: it records the command line it
// was started with and every control it received.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

#include "host/services/services.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"
#include "support/process.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

// One test service's record, parsed from its text file. A service that never ran gives the default
// value, so empty `controls` alone does not show that it was running.
struct Seen {
  std::string command;
  std::vector<std::string> args;
  std::vector<std::pair<DWORD, DWORD>> controls;  // control, state it arrived in
};

// What a test service recorded, or nothing when it never ran.
Seen readSeen(const std::filesystem::path& path) {
  Seen seen;
  std::istringstream in(test::readFile(path));
  for (std::string line; std::getline(in, line);) {
    // The cut lengths follow the keywords: "command " and "control " are eight characters, "arg "
    // four. So "arg -slow-start" yields "-slow-start". A later command line replaces an earlier
    // one, while arguments and controls gather in file order.
    if (line.starts_with("command ")) seen.command = line.substr(8);
    if (line.starts_with("arg ")) seen.args.push_back(line.substr(4));
    if (line.starts_with("control ")) {
      // Two decimal numbers: "8" characters in, "control 1 4" gives {1, 4}, a SERVICE_CONTROL_STOP
      // received in SERVICE_RUNNING.
      std::istringstream fields(line.substr(8));
      DWORD control = 0, state = 0;
      fields >> control >> state;
      seen.controls.emplace_back(control, state);
    }
  }
  return seen;
}

// A failed connection fails the test but does not end it: the caller goes on with an empty handle.
UniqueService manager() {
  Result<UniqueService> m = connectServiceManager();
  EXPECT_TRUE(m.has_value()) << m.error().text;
  return m ? std::move(m).value() : UniqueService();
}

// The open result of a service: 0 when it exists, else the open's error.
DWORD openError(SC_HANDLE m, const std::string& name) {
  // The return value is worked out before `s` is destroyed, so closing the handle cannot disturb
  // the error that is read.
  UniqueService s(::OpenServiceW(m, wide(name).c_str(), SERVICE_QUERY_STATUS));
  return s ? 0 : ::GetLastError();
}

// When the query fails the test is marked failed and the zeroed status comes back. Its state 0 is
// no service state, so reaches() keeps polling rather than matching by accident.
SERVICE_STATUS_PROCESS queryStatus(SC_HANDLE service) {
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  EXPECT_TRUE(::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                     reinterpret_cast<BYTE*>(&status), sizeof(status), &needed));
  return status;
}

// Waits, within a generous bound, until the service reports `state`.
bool reaches(SC_HANDLE service, DWORD state) {
  // 400 polls, 50 ms apart, make about 20 seconds. A state that comes and goes between two polls
  // is missed, so wait only for states the service stays in long enough.
  for (int i = 0; i < 400; ++i) {
    if (queryStatus(service).dwCurrentState == state) return true;
    ::Sleep(50);
  }
  return false;
}

// A test service of its own: test_service.exe copied to `exe` under a fresh
// directory, where the service also leaves its record. However a test leaves
// it, the service is deleted, its process ended and the directory removed.
class TestService {
  test::TempDir dir_;  // first: made before `exe`, removed after the service is gone

 public:
  explicit TestService(std::string serviceName,
                       const std::filesystem::path& relativeExe = L"svc.exe")
      : name(std::move(serviceName)), exe(dir_.path() / relativeExe) {
    // `relativeExe` may name subdirectories, as the agent's "Program Files\Tavrin\TavrinAgent.exe"
    // does, and copy_file creates none.
    std::filesystem::create_directories(exe.parent_path());
    std::filesystem::copy_file(test::buildDir() / L"test_service.exe", exe);
  }
  // Service handles that a test declares after its TestService are closed before this runs, as
  // locals are destroyed in reverse order. One that outlived it would keep the service marked for
  // deletion, and the wait at the end would run to its limit.
  ~TestService() {
    UniqueService m(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    const std::wstring w = wide(name);
    UniqueService service(::OpenServiceW(m.get(), w.c_str(), SERVICE_ALL_ACCESS));
    if (service) {
      // The process id is 0 while the service is not running. A running one is terminated rather
      // than told to stop, because services started with -no-stop or -stop-pending would not end
      // that way.
      if (const DWORD pid = queryStatus(service.get()).dwProcessId) {
        // SYNCHRONIZE is what the wait needs. The process has to be gone before `dir_` is removed,
        // since Windows does not delete the file of a running program.
        UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (process) {
          ::TerminateProcess(process.get(), 1);
          ::WaitForSingleObject(process.get(), 10000);
        }
      }
      ::DeleteService(service.get());
      // The SCM drops a deleted service only when its last handle is closed, so this one has to go
      // before the polling starts.
      service.reset();
    }
    // At most 200 polls of 50 ms, about 10 seconds; after that the destructor gives up without
    // failing the test. Waiting here lets a later test use the same name.
    for (int i = 0; i < 200 && openError(m.get(), name) != ERROR_SERVICE_DOES_NOT_EXIST; ++i) {
      ::Sleep(50);
    }
  }

  // Created with test settings: started on demand, the name as display name.
  UniqueService create(SC_HANDLE m, const std::vector<std::string>& args) {
    const ServiceDefinition definition{SERVICE_DEMAND_START, "LocalSystem", name, ""};
    // The path is handed over unquoted and the arguments apart from it; building the command line
    // is left to createService().
    Result<UniqueService> created = createService(m, name, narrow(exe.wstring()), args, definition);
    EXPECT_TRUE(created.has_value()) << created.error().text;
    return created ? std::move(created).value() : UniqueService();
  }

  // Created and started, and running by the time it returns.
  UniqueService run(SC_HANDLE m, const std::vector<std::string>& args) {
    UniqueService service = create(m, args);
    // EXPECT, not ASSERT, as ASSERT works only in functions that return void. After a failed start
    // the test therefore still spends the 20 seconds of reaches().
    const Status started = startService(service.get());
    EXPECT_TRUE(started.has_value()) << started.error().text;
    EXPECT_TRUE(reaches(service.get(), SERVICE_RUNNING));
    return service;
  }

  // The record lies beside the executable under the service's name, such as TavrinSvcTestIdle.seen
  // next to svc.exe. Each call reads it afresh, so call this after the action whose controls are
  // being checked.
  Seen seen() const { return readSeen(exe.parent_path() / (wide(name) + L".seen")); }

  const std::string name;
  const std::filesystem::path exe;
};

// The whole error text of a stop() that hits its time limit. Tests compare it exactly, so it has
// to change along with the message.
std::string timeout(const std::string& name) { return name + " did not stop within 30 seconds"; }

using Controls = std::vector<std::pair<DWORD, DWORD>>;
// What a service records when told to stop while running. Compared as a list of one, it also rules
// out a second control and one sent too early.
const std::pair<DWORD, DWORD> kStopWhileRunning{SERVICE_CONTROL_STOP, SERVICE_RUNNING};

TEST(Services, AnAbsentServiceCountsAsStoppedAndAsDeleted) {
  UniqueService m = manager();
  const std::string name = "TavrinSvcTestAbsent";
  // A service left over under this name would give stop() and deleteService() real work, and the
  // test would no longer be about an absent one.
  ASSERT_EQ(openError(m.get(), name), DWORD{ERROR_SERVICE_DOES_NOT_EXIST});
  const Status stopped = stop(m.get(), name);
  EXPECT_TRUE(stopped.has_value()) << stopped.error().text;
  const Status deleted = deleteService(m.get(), name);
  EXPECT_TRUE(deleted.has_value()) << deleted.error().text;
  EXPECT_EQ(openError(m.get(), name), DWORD{ERROR_SERVICE_DOES_NOT_EXIST});
}

TEST(Services, AStoppedServiceIsLeftAlone) {
  UniqueService m = manager();
  TestService svc("TavrinSvcTestIdle");
  UniqueService service = svc.create(m.get(), {});
  // A service that was created but never started already reads SERVICE_STOPPED, so there is
  // nothing to send or wait for.
  const Status stopped = stop(m.get(), svc.name);
  EXPECT_TRUE(stopped.has_value()) << stopped.error().text;
  EXPECT_EQ(queryStatus(service.get()).dwCurrentState, DWORD{SERVICE_STOPPED});
  EXPECT_TRUE(svc.seen().controls.empty());
}

// A starting service is sent nothing until it runs (Wine's SCM would pass a
// stop control on to a starting service, and the service would record it).
TEST(Services, ARunningOrStartingServiceIsToldToStopOnceItRunsAndWaitedFor) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // The state to wait for before stop() is called. For -slow-start it is SERVICE_START_PENDING,
    // so that stop() meets a service that is still starting.
    DWORD stateOnceStarted;
  };
  const Case cases[] = {
      {"TavrinSvcTestRunning", {}, SERVICE_RUNNING},
      {"TavrinSvcTestSlow", {"-slow-start"}, SERVICE_START_PENDING},
  };
  UniqueService m = manager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestService svc(c.name);
    UniqueService service = svc.create(m.get(), c.args);
    const Status started = startService(service.get());
    ASSERT_TRUE(started.has_value()) << started.error().text;
    ASSERT_TRUE(reaches(service.get(), c.stateOnceStarted));
    const Status stopped = stop(m.get(), svc.name);
    ASSERT_TRUE(stopped.has_value()) << stopped.error().text;
    // Read once, without polling: stop() may return success only after the service has reached
    // this state.
    EXPECT_EQ(queryStatus(service.get()).dwCurrentState, DWORD{SERVICE_STOPPED});
    // The recorded state is the proof for the slow case: a control sent too early would appear
    // with SERVICE_START_PENDING in place of SERVICE_RUNNING.
    EXPECT_EQ(svc.seen().controls, Controls{kStopWhileRunning});
  }
}

TEST(Services, ARefusedStopControlEndsTheWaitAndNothingIsDeleted) {
  UniqueService m = manager();
  TestService svc("TavrinSvcTestDeaf");
  UniqueService service = svc.run(m.get(), {"-no-stop"});
  // The service runs but does not accept stop controls. The refusal has to come back as the
  // system's own error, not as the timeout text.
  const Status stopped = stop(m.get(), svc.name);
  ASSERT_FALSE(stopped.has_value());
  EXPECT_EQ(stopped.error().code, DWORD{ERROR_INVALID_SERVICE_CONTROL});
  EXPECT_EQ(stopped.error().text, winErrorText(ERROR_INVALID_SERVICE_CONTROL));

  // deleteService() stops the service first, so the same refusal ends it before anything is
  // deleted.
  const Status deleted = deleteService(m.get(), svc.name);
  ASSERT_FALSE(deleted.has_value());
  EXPECT_EQ(deleted.error().code, DWORD{ERROR_INVALID_SERVICE_CONTROL});
  // Still there and not marked for deletion: it can be deleted now.
  EXPECT_TRUE(::DeleteService(service.get()));
  // The service never saw the refused controls, though both calls above tried to stop it.
  EXPECT_TRUE(svc.seen().controls.empty());
}

// The two waits that run into the time limit run side by side: 30 seconds
// for both.
TEST(Services, StuckAndPausedServicesRunIntoTheTimeLimit) {
  UniqueService m = manager();
  TestService stuck("TavrinSvcTestStuck"), paused("TavrinSvcTestPaused");
  // This service takes the stop control, reports SERVICE_STOP_PENDING and stays there.
  UniqueService stuckService = stuck.run(m.get(), {"-stop-pending"});
  UniqueService pausedService = paused.run(m.get(), {});
  SERVICE_STATUS ignored;
  ASSERT_TRUE(::ControlService(pausedService.get(), SERVICE_CONTROL_PAUSE, &ignored));
  // stop() must find the service already paused. If it still read running, a stop control would go
  // out and the service would end instead of running into the limit.
  ASSERT_TRUE(reaches(pausedService.get(), SERVICE_PAUSED));

  // Each thread writes only its own result, and both are read after the joins, so no lock is
  // needed. Keep ASSERT out of the lines up to the joins: returning with a joinable std::thread
  // terminates the program.
  Status stuckResult, pausedResult;
  std::thread waitStuck([&] { stuckResult = stop(m.get(), stuck.name); });
  std::thread waitPaused([&] { pausedResult = stop(m.get(), paused.name); });
  waitStuck.join();
  waitPaused.join();

  ASSERT_FALSE(stuckResult.has_value());
  EXPECT_EQ(stuckResult.error().text, timeout(stuck.name));
  EXPECT_EQ(queryStatus(stuckService.get()).dwCurrentState, DWORD{SERVICE_STOP_PENDING});
  // One control only: a service that is stop-pending is waited for, not told again.
  EXPECT_EQ(stuck.seen().controls, Controls{kStopWhileRunning});

  ASSERT_FALSE(pausedResult.has_value());
  EXPECT_EQ(pausedResult.error().text, timeout(paused.name));
  EXPECT_EQ(queryStatus(pausedService.get()).dwCurrentState, DWORD{SERVICE_PAUSED});
  // Only the test's own pause was recorded, no stop. The extra parentheses keep the macro from
  // splitting the braces at the comma.
  EXPECT_EQ(paused.seen().controls, (Controls{{SERVICE_CONTROL_PAUSE, SERVICE_RUNNING}}));
}

TEST(Services, DeletingARunningServiceStopsItFirst) {
  UniqueService m = manager();
  TestService svc("TavrinSvcTestDelete");
  // The returned handle is dropped at once. Kept open, it would leave the service marked for
  // deletion and the last check would still find it.
  svc.run(m.get(), {});
  const Status deleted = deleteService(m.get(), svc.name);
  ASSERT_TRUE(deleted.has_value()) << deleted.error().text;
  // The record is a file in the test's directory, so it outlives the service's entry in the SCM.
  EXPECT_EQ(svc.seen().controls, Controls{kStopWhileRunning});
  EXPECT_EQ(openError(m.get(), svc.name), DWORD{ERROR_SERVICE_DOES_NOT_EXIST});
}

// A copy of what the SCM stores for a service, with `command` holding program path and arguments
// in one string.
struct Config {
  DWORD type, startType, errorControl;
  std::string command, group, account, displayName, description;
  bool operator==(const Config&) const = default;
};

// googletest prints values through this operator, so a mismatch shows the fields by name.
std::ostream& operator<<(std::ostream& out, const Config& c) {
  return out << "{type " << c.type << ", start " << c.startType << ", error control "
             << c.errorControl << ", command [" << c.command << "], group [" << c.group
             << "], account [" << c.account << "], display [" << c.displayName
             << "], description [" << c.description << "]}";
}

Config readConfig(SC_HANDLE service) {
  DWORD needed = 0;
  ::QueryServiceConfigW(service, nullptr, 0, &needed);
  // The call above passes no buffer and fails on purpose, leaving the size in `needed`. The
  // strings are stored behind the structure in the same block, so sizeof(QUERY_SERVICE_CONFIGW)
  // would be too small.
  std::vector<BYTE> buffer(needed);
  auto* q = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
  EXPECT_TRUE(::QueryServiceConfigW(service, q, needed, &needed));
  needed = 0;
  ::QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, nullptr, 0, &needed);
  std::vector<BYTE> more(needed);
  auto* d = reinterpret_cast<SERVICE_DESCRIPTIONW*>(more.data());
  EXPECT_TRUE(::QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, more.data(), needed,
                                     &needed));
  // A service without a description gives a null pointer, which is read as an empty string.
  auto text = [](const wchar_t* w) { return w ? narrow(w) : std::string(); };
  // The pointers lead into `buffer` and `more`, so the texts are copied out before both vectors
  // are destroyed.
  return {q->dwServiceType,          q->dwStartType,          q->dwErrorControl,
          text(q->lpBinaryPathName), text(q->lpLoadOrderGroup), text(q->lpServiceStartName),
          text(q->lpDisplayName),    text(d->lpDescription)};
}

// Both definitions, read back from the SCM; each service then started, to
// see the command line as the service itself sees it. The agent's path holds
// spaces and is quoted; the FRP service's holds none and stays bare.
TEST(Services, TheTwoServicesAreCreatedAsDefinedAndSeeTheirArguments) {
  const std::string sid = "S-1-5-21-0-0-0-1000";
  struct Case {
    const char* name;
    const wchar_t* exe;
    std::vector<std::string> args;
    const ServiceDefinition& definition;
    bool quoted;
    Config expected;  // the command line is added from the path
  };
  const Case cases[] = {
      {"TavrinSvcTestAgent", L"Program Files\\Tavrin\\TavrinAgent.exe", {"-owner-sid", sid},
       agentServiceDefinition, true,
       {SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_IGNORE, " -owner-sid " + sid,
        "", "LocalSystem", "Tavrin 设备与加密组网服务",
        "Tavrin device identity and WireGuard lifecycle"}},
      {"TavrinSvcTestFrp", L"TavrinAgent.exe", {"-frp-service"}, frpServiceDefinition, false,
       {SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE, " -frp-service", "",
        "NT AUTHORITY\\LocalService", "Tavrin HTTP 穿透服务", "Low-privilege FRP client"}},
  };
  UniqueService m = manager();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestService svc(c.name, c.exe);
    const std::string exe = narrow(svc.exe.wstring());
    // Checks the premise of the case: a temporary directory with a space in its path would turn
    // the bare case into a quoted one.
    ASSERT_EQ(exe.find_first_of(" \t") != std::string::npos, c.quoted) << exe;
    Result<UniqueService> created = createService(m.get(), svc.name, exe, c.args, c.definition);
    ASSERT_TRUE(created.has_value()) << created.error().text;

    Config expected = c.expected;
    // For C:\t\Program Files\Tavrin\TavrinAgent.exe this gives "C:\t\Program
    // Files\Tavrin\TavrinAgent.exe" -owner-sid S-1-5-21-0-0-0-1000, with quotes around the path
    // alone.
    expected.command = (c.quoted ? "\"" + exe + "\"" : exe) + expected.command;
    EXPECT_EQ(readConfig(created->get()), expected);

    const Status started = startService(created->get());
    ASSERT_TRUE(started.has_value()) << started.error().text;
    ASSERT_TRUE(reaches(created->get(), SERVICE_RUNNING));
    // Read as soon as the service runs, so this relies on the service writing its command line
    // before it reports running.
    const Seen seen = svc.seen();
    EXPECT_EQ(seen.command, expected.command);
    EXPECT_EQ(seen.args, c.args);

    // Closes the handle; otherwise the deletion below would only mark the service and openError()
    // would still find it.
    created = UniqueService();
    const Status deleted = deleteService(m.get(), svc.name);
    EXPECT_TRUE(deleted.has_value()) << deleted.error().text;
    EXPECT_EQ(openError(m.get(), svc.name), DWORD{ERROR_SERVICE_DOES_NOT_EXIST});
  }
}

// Wine accepts failure actions without storing them; what it is handed is
// checked in failure_actions_test.cpp.
TEST(Services, TheAgentsFailureActionsAreAccepted) {
  UniqueService m = manager();
  TestService svc("TavrinSvcTestRestart");
  UniqueService service = svc.create(m.get(), {});
  // Uses the handle from createService(), whose rights must cover the change: Windows asks for
  // SERVICE_CHANGE_CONFIG, and for SERVICE_START when an action restarts the service.
  const Status actions = setFailureActions(service.get(), {{SC_ACTION_RESTART, 5s}}, 60s);
  EXPECT_TRUE(actions.has_value()) << actions.error().text;
}

TEST(Services, AFailedDescriptionStepLeavesNoServiceBehind) {
  UniqueService m = manager();
  TestService svc("TavrinSvcTestUndescribed");
  // The length 9 counts "cut", the NUL and "short". Without it the view would end at the NUL and
  // hold a valid description.
  const ServiceDefinition definition{SERVICE_DEMAND_START, "LocalSystem", svc.name,
                                     std::string_view("cut\0short", 9)};
  Result<UniqueService> created =
      createService(m.get(), svc.name, narrow(svc.exe.wstring()), {}, definition);
  ASSERT_FALSE(created.has_value());
  EXPECT_EQ(created.error().code, DWORD{ERROR_INVALID_PARAMETER});
  // A failure at the description must undo the creation and close its handle, or the name would
  // still open here.
  EXPECT_EQ(openError(m.get(), svc.name), DWORD{ERROR_SERVICE_DOES_NOT_EXIST});
}

TEST(Services, CreatingOverAnExistingOrStillMarkedServiceFails) {
  UniqueService m = manager();
  TestService svc("TavrinSvcTestTwice");
  UniqueService first = svc.create(m.get(), {});
  // Without a first service the creation below would succeed and prove nothing.
  ASSERT_TRUE(first);

  // The display name differs, so the clash can only be over the service name.
  Result<UniqueService> again = createService(m.get(), svc.name, narrow(svc.exe.wstring()), {},
                                              {SERVICE_DEMAND_START, "LocalSystem", "other", ""});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, DWORD{ERROR_SERVICE_EXISTS});
  EXPECT_EQ(again.error().text, winErrorText(ERROR_SERVICE_EXISTS));

  // Deleted while this handle is still open: marked, not yet gone.
  const Status deleted = deleteService(m.get(), svc.name);
  // Marking counts as success: deleteService() does not wait for handles held elsewhere.
  ASSERT_TRUE(deleted.has_value()) << deleted.error().text;
  again = createService(m.get(), svc.name, narrow(svc.exe.wstring()), {},
                        {SERVICE_DEMAND_START, "LocalSystem", "other", ""});
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().code, DWORD{ERROR_SERVICE_MARKED_FOR_DELETE});

  // Closing the last handle lets the SCM remove the marked service.
  first.reset();
  EXPECT_EQ(openError(m.get(), svc.name), DWORD{ERROR_SERVICE_DOES_NOT_EXIST});
}

}  // namespace
}  // namespace tavrin
