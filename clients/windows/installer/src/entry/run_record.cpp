#include "entry/run_record.h"

#include <optional>
#include <string>
#include <utility>

#include "host/win/event_log.h"
#include "install/uninstall_entry.h"

namespace tavrin {

RunFacts beginRun(bool uninstall, bool purge) {
  RunFacts facts;
  if (uninstall) {
    facts.action = RunAction::uninstall;
    facts.purge = purge;
  } else if (std::optional<std::string> version = installedVersion()) {
    facts.action = RunAction::update;
    facts.previousVersion = std::move(*version);
  }
  return facts;
}

void recordRun(RunFacts facts, const Status& outcome) {
  if (!outcome) {
    facts.error = outcome.error().text;
    facts.cause = hiddenCause(outcome.error());
  }
  const RunEvent event = describeRun(facts);
  // Registered at every run, before the event, so that even the record of a
  // first install that failed early reads in full.
  static_cast<void>(registerEventSource());
  static_cast<void>(reportEvent(event.failed, event.id, event.text));
}

}  // namespace tavrin
