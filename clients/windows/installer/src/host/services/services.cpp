/*
 * Queries, stops, deletes, creates and starts Windows services through handles that close
 * themselves. Callers first connect to the service manager and pass that handle to the functions
 * that find a service by name; those working on one service take its own handle, such as the one
 * creation returns. An absent service is an ordinary result here, not an error: lookups yield an
 * empty handle, which callers turn into an empty optional, false or success. Stopping is a bounded
 * polling loop kept apart from the system calls that feed it.
 */
#include "host/services/services.h"

#include <cstddef>
#include <utility>

#include "base/quote.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {

const ServiceDefinition agentServiceDefinition{
    SERVICE_AUTO_START,
    "LocalSystem",
    "Tavrin 设备与加密组网服务",
    "Tavrin device identity and WireGuard lifecycle",
};

const ServiceDefinition frpServiceDefinition{
    SERVICE_DEMAND_START,
    "NT AUTHORITY\\LocalService",
    "Tavrin HTTP 穿透服务",
    "Low-privilege FRP client",
};

// With a single action listed, Windows repeats it for later failures too: each crash leads to a
// restart after 5 seconds. The failure count returns to zero after 60 seconds without one.
const FailureActions agentFailureActions{
    {{SC_ACTION_RESTART, std::chrono::seconds(5)}},
    std::chrono::seconds(60),
};

namespace {

// 300 polls with 100 ms between them give the 30 seconds named in the timeout error, so these
// values and that text must change together.
constexpr int kStopPolls = 300;
constexpr DWORD kStopPollInterval = 100;  // ms

// The service of that name opened with `access`; an empty handle when no
// such service exists.
Result<UniqueService> openService(SC_HANDLE m, std::string_view name,
                                  DWORD access = SERVICE_ALL_ACCESS) {
  // Success therefore has two forms, and callers must test the handle inside the result before
  // using it.
  Result<std::wstring> w = wideArgument(name);
  if (!w) return std::move(w).error();
  UniqueService service(::OpenServiceW(m, w->c_str(), access));
  if (service) return service;
  const DWORD code = ::GetLastError();
  if (code == ERROR_SERVICE_DOES_NOT_EXIST) return UniqueService();
  return windowsError(code);
}

Status describe(SC_HANDLE service, std::string_view description) {
  Result<std::wstring> w = wideArgument(description);
  if (!w) return std::move(w).error();
  // The struct wants a mutable pointer and only borrows the text, so the converted string has to
  // live until the call returns.
  SERVICE_DESCRIPTIONW info{w->data()};
  if (!::ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &info)) return lastError();
  return success();
}

}  // namespace

Result<UniqueService> connectServiceManager(std::uint32_t access) {
  UniqueService m(::OpenSCManagerW(nullptr, nullptr, access));
  if (!m) return lastError();
  return m;
}

Result<std::optional<std::uint32_t>> serviceState(SC_HANDLE m, std::string_view name) {
  // Asks for the status right alone, so a caller without full control of the service can still
  // query it.
  Result<UniqueService> opened = openService(m, name, SERVICE_QUERY_STATUS);
  if (!opened) return std::move(opened).error();
  if (!*opened) return std::optional<std::uint32_t>();
  SERVICE_STATUS_PROCESS status{};
  DWORD needed = 0;
  if (!::QueryServiceStatusEx(opened->get(), SC_STATUS_PROCESS_INFO,
                              reinterpret_cast<BYTE*>(&status), sizeof(status), &needed)) {
    return lastError();
  }
  return std::optional<std::uint32_t>(status.dwCurrentState);
}

Result<std::optional<std::string>> serviceCommandLine(SC_HANDLE m, std::string_view name) {
  Result<UniqueService> opened = openService(m, name, SERVICE_QUERY_CONFIG);
  if (!opened) return std::move(opened).error();
  if (!*opened) return std::optional<std::string>();
  // Windows places the strings behind the struct in this same buffer, hence the extra room. A
  // longer configuration fails with the size it needs, and the loop tries again with that size,
  // repeatedly if the configuration grows in between.
  std::vector<std::byte> buffer(sizeof(QUERY_SERVICE_CONFIGW) + 1024);
  for (;;) {
    DWORD needed = 0;
    if (::QueryServiceConfigW(opened->get(), reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()),
                              static_cast<DWORD>(buffer.size()), &needed)) {
      break;
    }
    const DWORD code = ::GetLastError();
    if (code != ERROR_INSUFFICIENT_BUFFER) return windowsError(code);
    buffer.resize(needed);
  }
  const auto* config = reinterpret_cast<const QUERY_SERVICE_CONFIGW*>(buffer.data());
  // An empty text means the service exists without a path, while an empty optional means there is
  // no service.
  if (config->lpBinaryPathName == nullptr) return std::optional<std::string>(std::string());
  // The path points into the buffer, so it is copied out before the buffer goes away.
  return std::optional<std::string>(narrow(config->lpBinaryPathName));
}

// Drives the stop through the three callbacks alone, so it can run without a real service. Each
// round reads the state, sends the control only if the service reports running, then pauses. A
// service still starting is waited for and gets the control once it runs; one already stopping is
// just polled until it reports stopped.
Status waitStopped(std::string_view name, const StopPoll& poll) {
  for (int i = 0; i < kStopPolls; ++i) {
    Result<std::uint32_t> state = poll.state();
    if (!state) return std::move(state).error();
    if (*state == SERVICE_STOPPED) return success();
    if (*state == SERVICE_RUNNING) {
      Status sent = poll.control();
      // A service that stopped between the query and the control refuses it
      // as not active: it has reached the wanted state, and the next poll
      // reads it so.
      if (!sent && sent.error().code != ERROR_SERVICE_NOT_ACTIVE) return sent;
    }
    poll.pause();
  }
  return fail(std::string(name) + " did not stop within 30 seconds");
}

Status stop(SC_HANDLE m, std::string_view name) {
  Result<UniqueService> opened = openService(m, name);
  if (!opened) return std::move(opened).error();
  if (!*opened) return success();
  // The callbacks borrow this raw handle; it stays open because the wait ends before `opened` is
  // destroyed.
  const SC_HANDLE service = opened->get();
  return waitStopped(name, {
      .state = [service]() -> Result<std::uint32_t> {
        SERVICE_STATUS_PROCESS status{};
        DWORD needed = 0;
        if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                    reinterpret_cast<BYTE*>(&status), sizeof(status), &needed)) {
          return lastError();
        }
        return std::uint32_t{status.dwCurrentState};
      },
      .control = [service]() -> Status {
        SERVICE_STATUS status{};
        // The status filled in here is ignored, as the next poll reads the state afresh.
        if (!::ControlService(service, SERVICE_CONTROL_STOP, &status)) return lastError();
        return success();
      },
      .pause = [] { ::Sleep(kStopPollInterval); },
  });
}

Status deleteService(SC_HANDLE m, std::string_view name) {
  // Windows only marks a running service for deletion and keeps it until it stops, so stopping
  // comes first and a failed stop leaves the service registered.
  if (Status stopped = stop(m, name); !stopped) return stopped;
  Result<UniqueService> opened = openService(m, name);
  if (!opened) return std::move(opened).error();
  // The service may have vanished since the stop, which is the wanted outcome as well.
  if (!*opened) return success();
  if (!::DeleteService(opened->get())) return lastError();
  return success();
}

Result<UniqueService> createService(SC_HANDLE m, std::string_view name, std::string_view exe,
                                    const std::vector<std::string>& args,
                                    const ServiceDefinition& definition) {
  // The program comes first and the arguments follow, joined into the single command line that
  // Windows stores for a service.
  std::vector<std::string> elements{std::string(exe)};
  elements.insert(elements.end(), args.begin(), args.end());
  const std::string commandLine = joinCommandLine(elements);

  // All texts are converted before anything is created, so one that cannot be converted leaves no
  // service behind.
  Result<std::wstring> wname = wideArgument(name);
  if (!wname) return std::move(wname).error();
  Result<std::wstring> display = wideArgument(definition.displayName);
  if (!display) return std::move(display).error();
  Result<std::wstring> command = wideArgument(commandLine);
  if (!command) return std::move(command).error();
  Result<std::wstring> account = wideArgument(definition.account);
  if (!account) return std::move(account).error();

  // The last null is the password, which built-in accounts such as LocalSystem and LocalService do
  // not need. SERVICE_ERROR_IGNORE lets the system's startup go on if the service fails to start.
  UniqueService service(::CreateServiceW(
      m, wname->c_str(), display->c_str(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
      definition.startType, SERVICE_ERROR_IGNORE, command->c_str(), nullptr, nullptr, nullptr,
      account->c_str(), nullptr));
  if (!service) return lastError();

  if (!definition.description.empty()) {
    // No half-made service stays behind: one without its description is
    // removed again.
    if (Status described = describe(service.get(), definition.description); !described) {
      ::DeleteService(service.get());
      // The caller gets the description's error, whatever the deletion returned. The deletion
      // takes effect once the handle closes on the way out.
      return std::move(described).error();
    }
  }
  return service;
}

std::vector<SC_ACTION> scActions(const std::vector<FailureAction>& actions) {
  std::vector<SC_ACTION> out;
  out.reserve(actions.size());
  for (const FailureAction& action : actions) {
    // Windows expects the delay in milliseconds, which is the field's own unit: 5 seconds arrive
    // as 5000.
    out.push_back({static_cast<SC_ACTION_TYPE>(action.type),
                   static_cast<DWORD>(action.delay.count())});
  }
  return out;
}

// The result points into `actions` instead of copying them, so the caller's array must outlive its
// use. The reset period is in seconds, unlike the delays.
SERVICE_FAILURE_ACTIONSW failureActionsInfo(std::span<SC_ACTION> actions,
                                            std::chrono::seconds reset) {
  SERVICE_FAILURE_ACTIONSW info{};
  info.dwResetPeriod = static_cast<DWORD>(reset.count());
  // Null leaves a stored reboot message or command as it is; an empty string would erase it.
  info.lpRebootMsg = nullptr;
  info.lpCommand = nullptr;
  info.cActions = static_cast<DWORD>(actions.size());
  info.lpsaActions = actions.data();
  return info;
}

Status setFailureActions(SC_HANDLE service, const std::vector<FailureAction>& actions,
                         std::chrono::seconds reset) {
  // Kept in a named local because `info` points into it during the call below.
  std::vector<SC_ACTION> sc = scActions(actions);
  SERVICE_FAILURE_ACTIONSW info = failureActionsInfo(sc, reset);
  if (!::ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &info)) return lastError();
  return success();
}

Status setFailureActions(SC_HANDLE service, const FailureActions& failure) {
  return setFailureActions(service, failure.actions, failure.reset);
}

Status startService(SC_HANDLE service) {
  // Success means the start was accepted, not that the service has reached the running state. A
  // service already running is reported as an error.
  if (!::StartServiceW(service, 0, nullptr)) return lastError();
  return success();
}

Result<bool> startIfPresent(SC_HANDLE m, std::string_view name) {
  // Only the start right is requested, which is all that startService needs.
  Result<UniqueService> opened = openService(m, name, SERVICE_START);
  if (!opened) return std::move(opened).error();
  if (!*opened) return false;
  if (Status started = startService(opened->get()); !started) return std::move(started).error();
  return true;
}

}  // namespace tavrin
