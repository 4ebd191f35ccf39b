#include "base/run_record.h"

#include <algorithm>

#include "base/layout.h"
#include "base/text.h"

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

std::u16string eventString(std::string_view text) {
  std::u16string units = toUtf16(text);
  std::replace(units.begin(), units.end(), u'\0', u'\xFFFD');
  if (units.size() <= eventStringLimit) return units;
  std::size_t keep = eventStringLimit - 1;
  // A high surrogate whose pair would be cut off goes with it.
  if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
  units.resize(keep);
  units += u'\u2026';
  return units;
}

}  // namespace tavrin
