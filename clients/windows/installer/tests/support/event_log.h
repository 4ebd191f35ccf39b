// What the programs a test starts hand the event log. Wine stores no event,
// but with WINEDEBUG=+eventlog in a program's environment it prints, for
// every ReportEventW call, the call's arguments (type and event identifier)
// and then each of its strings, on the Unix standard error that the program
// inherited from the test: tools/wine-run-debug-log sends that to a file and
// names it in TAVRIN_WINE_DEBUG_LOG.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::test {

// The environment entry that makes Wine print the event log's strings
// (the call as an advapi fixme, each string on the eventlog channel) and
// its own errors, and nothing else. Every program the one given it starts
// inherits it, each stand-in included: whatever else Wine could print would
// land in the same file.
inline constexpr std::string_view eventLogChannel =
    "WINEDEBUG=-all,err+all,fixme+advapi,+eventlog";

struct ReportedEvent {
  WORD type = 0;  // EVENTLOG_ERROR_TYPE, EVENTLOG_INFORMATION_TYPE, ...
  DWORD id = 0;
  std::vector<std::string> strings;  // UTF-8
  bool cut = false;                  // Wine printed a string only in part
};

// Wine's debug output from the moment the owner is made.
class WineDebugLog {
 public:
  WineDebugLog();
  // Whether the test runs with such a file at all.
  bool available() const { return !path_.empty(); }
  // Every ReportEventW call printed since, in order.
  std::vector<ReportedEvent> events() const;
  // All that was printed since.
  std::string text() const;

 private:
  std::filesystem::path path_;
  std::uintmax_t start_ = 0;
};

// What ReportEventW calls the debug output `text` shows.
std::vector<ReportedEvent> reportedEvents(std::string_view text);

// Why a test that reads the log is skipped without one.
inline constexpr std::string_view noDebugLog =
    "needs Wine's debug output in a file: run through tools/wine-run-debug-log";

// Exactly one event, of this type and identifier, with `text` as its one
// string, printed whole.
void expectOneEvent(const std::vector<ReportedEvent>& events, WORD type, DWORD id,
                    const std::string& text);

// The same, for a text longer than Wine prints whole: what it printed must
// be the start of `text`.
void expectOneEventAsFarAsPrinted(const std::vector<ReportedEvent>& events, WORD type, DWORD id,
                                  const std::string& text);

}  // namespace tavrin::test
