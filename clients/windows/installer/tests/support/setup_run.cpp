#include "support/setup_run.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

#include "base/command.h"
#include "support/event_log.h"

namespace tavrin::test {
namespace {

// A step that needed a stand-in: the tool and a word of its arguments.
struct Need {
  std::string tool, contains;
};

// The steps whose error is a fixed text, whatever the tool's own failure
// was, and the stand-in each needs.
struct FixedText {
  std::string_view text;
  Need need;
};
const FixedText fixedTexts[] = {
    {"WireGuard MSI signature verification failed",
     {"powershell.exe", "Get-AuthenticodeSignature"}},
    {"Tavrin P2P UDP firewall rule could not be installed", {"powershell.exe", "NetFirewallRule"}},
    {"请先退出 Tavrin 界面", {"powershell.exe", "Get-Process"}},
};

// The stand-in that the error's step needed: named by the fixed text, or by
// the runner's own words for a program it could not start.
std::optional<Need> neededBy(std::string_view err) {
  for (const FixedText& fixed : fixedTexts) {
    if (err.starts_with(fixed.text)) return fixed.need;
  }
  constexpr std::string_view cannotStart = " failed: fork/exec ";
  const std::size_t at = err.find(cannotStart);
  if (at == std::string_view::npos) return std::nullopt;
  return Need{std::string(err.substr(0, at)), {}};
}

// Whether `call` is the one the step needed. The runner's own words for a
// tool it could not start name no script, but the runner runs one tool at
// a time: every start recorded before that failure answered, so none of
// them is the failed one.
bool matches(const FakeCall& call, const Need& need) {
  if (need.contains.empty() || !equalsIgnoringCase(call.tool(), need.tool)) return false;
  for (std::size_t i = 1; i < call.argv.size(); ++i) {
    if (call.argv[i].find(need.contains) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

Outcome runSetup(const FakeTools& tools, Launch launch, std::uint32_t expected,
                 std::string& wineDebug, std::string_view expectedErr) {
  launch.env.emplace_back(eventLogChannel);
  for (bool again = true;; again = false) {
    const std::uintmax_t journalStart = tools.journalEnd();
    const WineDebugLog debug;
    Outcome outcome = runProgram(launch);
    wineDebug = debug.text();
    if (outcome.exitCode == expected && (expectedErr.empty() || outcome.err == expectedErr)) {
      return outcome;
    }
    const std::vector<StandInStart> starts = tools.startsSince(journalStart);
    std::cout << runReport(outcome, expected, starts, wineDebug) << std::flush;
    const std::string reason = again ? retryReason(outcome.err, starts) : std::string();
    if (reason.empty()) return outcome;
    std::cout << "running the setup once more: " << reason << "\n" << std::flush;
    ::testing::Test::RecordProperty("setup_run_again", reason);
    tools.clearJournalSince(journalStart);
  }
}

std::string runReport(const Outcome& outcome, std::uint32_t expected,
                      const std::vector<StandInStart>& starts, std::string_view wineDebug) {
  std::string text = "the setup exited " + std::to_string(outcome.exitCode) + ", expected " +
                     std::to_string(expected) + "\nits standard error:\n" + outcome.err;
  text += "\nthe stand-ins during the run:\n" + describe(starts);
  text += "Wine's debug output during the run:\n";
  text += wineDebug.empty() ? "  (none, or not collected: see tools/wine-run-debug-log)\n"
                            : std::string(wineDebug);
  return text;
}

std::string retryReason(std::string_view err, const std::vector<StandInStart>& starts) {
  const std::optional<Need> need = neededBy(err);
  if (!need) return {};
  for (const StandInStart& start : starts) {
    if (!start.call || !start.answer || *start.answer != 0) return {};
    if (matches(*start.call, *need)) return {};
  }
  return need->tool + (need->contains.empty() ? "" : " (" + need->contains + ")") +
         ", which the failed step needed, never started: the journal has no start of it, and "
         "every stand-in that started answered 0";
}

}  // namespace tavrin::test
