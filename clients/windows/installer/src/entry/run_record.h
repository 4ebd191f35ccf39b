// The record that every install and uninstall run leaves in the Application
// event log, silent or not: what ran, for whom, and how it ended.
#pragma once

#include "base/result.h"
#include "base/run_record.h"

namespace tavrin {

// What is known of a run before its action starts: an install on a machine
// that already has an installation is an update from its version.
RunFacts beginRun(bool uninstall, bool purge);

// Registers the product's event source and writes the run's one event. A
// record that cannot be written changes nothing of the run's outcome, as a
// dialog that cannot be shown does not.
void recordRun(RunFacts facts, const Status& outcome);

}  // namespace tavrin
