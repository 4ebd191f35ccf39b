#include "entry/program.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "cli/options.h"
#include "entry/dialogs.h"
#include "entry/owner.h"
#include "entry/progress_window.h"
#include "entry/run_record.h"
#include "host/files/self_image.h"
#include "host/files/starting_folder.h"
#include "host/processes/setup_lock.h"
#include "host/win/wide.h"
#include "install/install.h"
#include "removal/uninstall.h"

namespace tavrin {
namespace {

bool hasStandardError() {
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  return err != nullptr && err != INVALID_HANDLE_VALUE;
}

// A GUI program has a standard error only when its starter gave it one;
// without it (or when writing fails) the text is lost and the exit status
// stays as it is.
void writeStandardError(std::string_view text) {
  if (!hasStandardError()) return;
  const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
  while (!text.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(err, text.data(), chunk, &written, nullptr) || written == 0) return;
    text.remove_prefix(written);
  }
}

Status installFor(std::string typed, RunFacts& run, const Progress& progress,
                  Completion& completion) {
  // First, before anyone can put another file at the program's name.
  const Result<SelfImage> self = pinSelfImage();
  if (!self) return self.error();
  if (Status s = leaveStartingFolder(); !s) return s;
  const Result<OwnerChoice> owner = settleOwner(std::move(typed));
  if (!owner) return owner.error();
  run.owner = *owner;
  const Result<Installed> installed = install(owner->sid, *self, run.notes, progress);
  if (!installed) return installed.error();
  completion = installed->dataKept ? Completion::update : Completion::firstInstall;
  return success();
}

Status uninstallWith(bool purge, const Progress& progress) {
  if (Status s = leaveStartingFolder(); !s) return s;
  return uninstall(purge, progress);
}

// MSI's answer while another installation runs, the one that deployment
// tools wait and retry on: for another setup of ours, and for a Windows
// Installer that was busy when this run's package was to be installed.
constexpr int anotherSetupRuns = 1618;

int failedStatus(const Error& error) {
  return error.code == ERROR_INSTALL_ALREADY_RUNNING ? anotherSetupRuns : 1;
}

// Closes the mutex before its namespace, as the lock's own end does.
void letGo(SetupLock& lock) { const SetupLock ending = std::move(lock); }

}  // namespace

int runProgram(const wchar_t* commandLine) {
  const Request request = readCommandLine(narrow(commandLine));
  if (request.exitStatus) {
    // Started from a console prompt, a GUI program usually has no standard
    // error: the person would see nothing at all.
    if (!hasStandardError() && !request.silentNamed) {
      message(commandLineNotice(*request.exitStatus, request.diagnostics));
    }
    writeStandardError(request.diagnostics);
    return *request.exitStatus;
  }
  const Options& options = request.options;
  SetupLock lock = takeSetupLock();
  if (lock.busy) {
    if (!options.silent) message(anotherSetupNotice());
    writeStandardError("another Tavrin setup is running\n");
    return anotherSetupRuns;
  }
  RunFacts run = beginRun(options.uninstall, options.purge);
  Completion completion = options.uninstall ? Completion::uninstall : Completion::update;
  // Once the work ends nothing touches the machine any more: the record is
  // written and the lock let go before a person reads the completion page or
  // the failure box, which may stay open for as long as the session lasts.
  const auto work = [&options, &run, &lock, &completion](const Progress& progress) {
    Status outcome = options.uninstall
                         ? uninstallWith(options.purge, progress)
                         : installFor(options.ownerSid, run, progress, completion);
    recordRun(std::move(run), outcome);
    letGo(lock);
    return outcome;
  };
  const WatchedRun watched = options.silent ? WatchedRun{work({}), false}
                                            : runWatched(options.uninstall, work, completion);
  const Status& outcome = watched.outcome;
  if (!outcome) {
    if (!options.silent) message(failureNotice(options.uninstall, outcome.error().text));
    writeStandardError(outcome.error().text + "\n");
    return failedStatus(outcome.error());
  }
  if (!options.silent && !watched.completionShown) completed(completion);
  return 0;
}

}  // namespace tavrin
