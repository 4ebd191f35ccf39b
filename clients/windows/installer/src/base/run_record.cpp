#include "base/run_record.h"

#include "base/layout.h"

namespace tavrin {
namespace {

std::string whatRan(const RunFacts& facts) {
  switch (facts.action) {
    case RunAction::install:
      return "install";
    case RunAction::update:
      return "update from " + facts.previousVersion;
    case RunAction::uninstall:
      break;
  }
  return facts.purge ? "uninstall with purge" : "uninstall without purge";
}

std::uint32_t eventId(const RunFacts& facts) {
  const bool failed = facts.error.has_value();
  switch (facts.action) {
    case RunAction::install:
      return failed ? installFailedEvent : installSucceededEvent;
    case RunAction::update:
      return failed ? updateFailedEvent : updateSucceededEvent;
    case RunAction::uninstall:
      break;
  }
  return failed ? uninstallFailedEvent : uninstallSucceededEvent;
}

}  // namespace

RunEvent describeRun(const RunFacts& facts) {
  RunEvent event{facts.error.has_value(), eventId(facts), {}};
  event.text = std::string(layout::productName) + " " + std::string(layout::productVersion) +
               ": " + whatRan(facts) + (event.failed ? " failed" : " succeeded");
  if (facts.owner) {
    event.text += "\r\nowner: " + facts.owner->sid + " (" +
                  std::string(ownerSourceText(facts.owner->source)) + ")";
  }
  if (facts.error) event.text += "\r\nerror: " + *facts.error;
  return event;
}

}  // namespace tavrin
