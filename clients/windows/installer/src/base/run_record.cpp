/*
 * Turns the facts of a finished run into one event, then prepares text for the log. The presence
 * of an error alone decides failure, and it sets the flag, the identifier and the closing word of
 * the first line together. hiddenCause supplies text fit for the cause field, and eventString does
 * the replacing and cutting, which describeRun leaves undone.
 */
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

std::string hiddenCause(const Error& error) {
  // A cause's text carries its own causes' texts: the outermost one missing
  // tells the most.
  for (const Error* cause = error.cause.get(); cause != nullptr; cause = cause->cause.get()) {
    // For the error "copy: denied" whose cause is "denied", the search moves on to the next cause.
    // An empty cause text is found in any text and so is skipped too.
    if (error.text.find(cause->text) == std::string::npos) return cause->text;
  }
  return {};
}

RunEvent describeRun(const RunFacts& facts) {
  RunEvent event{facts.error.has_value(), eventId(facts), {}};
  // The first line reads, for example, "Tavrin 0.3.18: uninstall without purge failed".
  event.text = std::string(layout::productName) + " " + std::string(layout::productVersion) +
               ": " + whatRan(facts) + (event.failed ? " failed" : " succeeded");
  if (facts.owner) {
    event.text += "\r\nowner: " + facts.owner->sid + " (" +
                  std::string(ownerSourceText(facts.owner->source)) + ")";
  }
  if (facts.error) event.text += "\r\nerror: " + *facts.error;
  if (!facts.cause.empty()) event.text += "\r\ncause: " + facts.cause;
  for (const std::string& note : facts.notes) event.text += "\r\n" + note;
  return event;
}

std::u16string eventString(std::string_view text) {
  std::u16string units = toUtf16(text);
  // Both replacements swap one unit for one unit, so the length tested below is already final.
  std::replace(units.begin(), units.end(), u'\0', u'\xFFFD');
  std::replace(units.begin(), units.end(), u'%', u'\xFF05');
  if (units.size() <= eventStringLimit) return units;
  // One unit is reserved for the ellipsis: 31838 units are kept, or 31837 when a surrogate pair
  // would be split.
  std::size_t keep = eventStringLimit - 1;
  // A high surrogate whose pair would be cut off goes with it.
  if (units[keep - 1] >= 0xD800 && units[keep - 1] <= 0xDBFF) --keep;
  units.resize(keep);
  units += u'\u2026';
  return units;
}

}  // namespace tavrin
