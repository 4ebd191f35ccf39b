// What a test prints when a setup run ends with a status it did not expect,
// and the one case in which it may run the setup again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_tool.h"
#include "support/process.h"

namespace tavrin::test {

// Runs the setup program as `launch` says, with Wine's event log channel
// on, and keeps what Wine printed during it in `wineDebug`. A run that ends
// with another status than `expected` (or, when `expectedErr` is given,
// another standard error) prints runReport, and runs once more, saying why,
// only where retryReason gives a reason: after its records are taken out
// of the journal, so that the test sees the second run alone.
Outcome runSetup(const FakeTools& tools, Launch launch, std::uint32_t expected,
                 std::string& wineDebug, std::string_view expectedErr = {});

// The run's standard error, the stand-ins' journal for the run and Wine's
// debug output written during it.
std::string runReport(const Outcome& outcome, std::uint32_t expected,
                      const std::vector<StandInStart>& starts, std::string_view wineDebug);

// Why a failed run may be run once more, or empty when it may not. It may
// only where the journal proves that the stand-in its failing step needed
// never started (Wine lost the process on its way in, which under load it
// does): every stand-in that did start answered, and answered 0, and none
// of them was the one the error names. A run in which a tool answered a
// failure, or started without answering, is never run again.
std::string retryReason(std::string_view err, const std::vector<StandInStart>& starts);

}  // namespace tavrin::test
