/*
 * Turns Wine's debug output into ReportedEvent values that a test can compare. WineDebugLog notes
 * the file's size when it is made and text() later reads from there on, so make the object before
 * starting the program. events() passes that text to reportedEvents, which opens an event at each
 * call line and adds the string lines that follow from the same thread. The expect functions then
 * check the finished list.
 */
#include "support/event_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <system_error>

#include "host/win/wide.h"

namespace tavrin::test {
namespace {

// Wine's debug lines begin with the thread's number, the class and the
// channel; the call's arguments come first, then its strings, from the
// same thread.
const std::regex reportCall(
    R"(^([0-9a-f]+):fixme:advapi:ReportEventW \([0-9A-F]+,0x([0-9a-f]{4}),0x[0-9a-f]{4},0x([0-9a-f]{8}),)");
const std::regex reportString(R"(^([0-9a-f]+):(?:err|warn|trace):eventlog:ReportEventW (L".*)$)");

// Undoes Wine's quoting of a wide string: L"...", with \n \r \t \" \\ and
// \XXXX (four hex digits) for every other unit outside printable ASCII, and
// "..." after the closing quote when the string was longer than it prints.
std::string unquote(std::string_view quoted, bool& cut) {
  std::wstring units;
  std::size_t i = 2;  // after L"
  for (; i < quoted.size() && quoted[i] != '"'; ++i) {
    if (quoted[i] != '\\' || i + 1 >= quoted.size()) {
      units += static_cast<wchar_t>(static_cast<unsigned char>(quoted[i]));
      continue;
    }
    switch (const char next = quoted[++i]) {
      case 'n': units += L'\n'; break;
      case 'r': units += L'\r'; break;
      case 't': units += L'\t'; break;
      case '"':
      case '\\': units += static_cast<wchar_t>(next); break;
      default:
        // Four hex digits give one UTF-16 unit: for \4e2d, i stands on the 4, the unit is 0x4e2d,
        // and adding 3 leaves i on the d for the loop to step past.
        units += static_cast<wchar_t>(
            std::strtoul(std::string(quoted.substr(i, 4)).c_str(), nullptr, 16));
        i += 3;
    }
  }
  // Here i stands on the closing quote, or at the end when there is none, where substr gives an
  // empty view.
  cut = quoted.substr(i).starts_with("\"...");
  return narrow(units);
}

}  // namespace

WineDebugLog::WineDebugLog() {
  const std::string path = getEnv("TAVRIN_WINE_DEBUG_LOG");
  if (path.empty()) return;
  path_ = wide(path);
  std::error_code ignored;
  start_ = std::filesystem::file_size(path_, ignored);
  // With no size to be had, for example before the file exists, everything in it counts as new.
  if (ignored) start_ = 0;
}

std::vector<ReportedEvent> WineDebugLog::events() const {
  if (!available()) {
    ADD_FAILURE() << noDebugLog;
    return {};
  }
  return reportedEvents(text());
}

std::string WineDebugLog::text() const {
  if (!available()) return {};
  std::ifstream in(path_, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(start_));
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<ReportedEvent> reportedEvents(std::string_view text) {
  std::vector<ReportedEvent> events;
  // Holds indices because events may reallocate as it grows. Lines of two threads can interleave:
  // after calls from 0024 and then 0030, a string from 0024 still goes to event 0.
  std::map<std::string, std::size_t> latest;  // thread to its last call
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    start = end + 1;
    // In the ECMAScript grammar a dot does not match \r, so a leftover one would make reportString
    // fail.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    if (std::regex_search(line, m, reportCall)) {
      ReportedEvent event;
      event.type = static_cast<WORD>(std::stoul(m[2], nullptr, 16));
      event.id = static_cast<DWORD>(std::stoul(m[3], nullptr, 16));
      latest[m[1]] = events.size();
      events.push_back(event);
    } else if (std::regex_match(line, m, reportString) && latest.contains(m[1])) {
      ReportedEvent& event = events[latest[m[1]]];
      bool cut = false;
      event.strings.push_back(unquote(m[2].str(), cut));
      event.cut = event.cut || cut;
    }
  }
  return events;
}

void expectOneEvent(const std::vector<ReportedEvent>& events, WORD type, DWORD id,
                    const std::string& text) {
  // Returns from this function on a mismatch, so events[0] is not read from an empty list.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, type);
  EXPECT_EQ(events[0].id, id);
  EXPECT_EQ(events[0].strings, std::vector<std::string>{text});
  EXPECT_FALSE(events[0].cut);
}

void expectOneEventAsFarAsPrinted(const std::vector<ReportedEvent>& events, WORD type, DWORD id,
                                  const std::string& text) {
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].type, type);
  EXPECT_EQ(events[0].id, id);
  ASSERT_EQ(events[0].strings.size(), 1u);
  if (events[0].cut) {
    EXPECT_TRUE(text.starts_with(events[0].strings[0])) << events[0].strings[0];
  } else {
    EXPECT_EQ(events[0].strings[0], text);
  }
}

}  // namespace tavrin::test
