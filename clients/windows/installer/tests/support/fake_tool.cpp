/*
 * Writes the rules that copies of the test tool answer by and reads back the journal of what they
 * did. Both files lie in the object's own directory and use the fields of fake_tool_records.h. The
 * journal is read in two steps: records() groups the fields under their start, call or answer
 * header, then calls() or startsSince() joins the records by process identifier. A test places its
 * copies and calls answer() before the run, and takes journalEnd() first if it wants that run's
 * records alone.
 */
#include "support/fake_tool.h"

#include <algorithm>
#include <charconv>

#include "base/command.h"
#include "base/quote.h"
#include "host/win/wide.h"
#include "support/fake_tool_records.h"

namespace tavrin::test {
namespace {

template <class T>
T number(std::string_view text) {
  // Stays 0 when the text does not begin with a number that fits T.
  T value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// One record of the journal: its kind ("start", "call" or "answer"), the
// process that wrote it, and its other fields.
struct Record {
  std::string kind;
  std::uint32_t processId = 0;
  std::vector<Field> fields;
};

// A header field opens a record, and the fields after it belong to it until the next header;
// fields before the first header are dropped. So call, image, arg, answer, exit gives two records:
// a call with two fields and an answer with one.
std::vector<Record> records(std::string_view text) {
  std::vector<Record> found;
  for (auto& [key, value] : parseFields(text)) {
    if (key == "start" || key == "call" || key == "answer") {
      found.push_back({key, number<std::uint32_t>(value), {}});
    } else if (!found.empty()) {
      found.back().fields.emplace_back(std::move(key), std::move(value));
    }
  }
  return found;
}

// Takes the record by value so that its strings can be moved out. Keys that repeat, such as arg
// and env, are collected in order; the optional members stay empty when their field is absent. The
// answer is a separate record, which calls() joins on.
FakeCall callOf(Record record) {
  FakeCall call;
  call.processId = record.processId;
  for (auto& [key, value] : record.fields) {
    if (key == "image") call.image = std::move(value);
    if (key == "commandline") call.commandLine = std::move(value);
    if (key == "arg") call.argv.push_back(std::move(value));
    if (key == "directory") call.directory = std::move(value);
    if (key == "env") call.environment.push_back(std::move(value));
    if (key == "flags") call.startupFlags = number<std::uint32_t>(value);
    if (key == "show") call.showWindow = number<std::uint16_t>(value);
    if (key == "input") call.input = std::move(value);
    if (key == "probe-delete") call.deleteProbe = number<std::uint32_t>(value);
    if (key == "swap-aside") call.swapAside = number<std::uint32_t>(value);
    if (key == "enabled-privilege") call.enabledPrivileges.push_back(value);
  }
  return call;
}

std::optional<std::uint32_t> exitOf(const Record& answer) {
  for (const auto& [key, value] : answer.fields) {
    if (key == "exit") return number<std::uint32_t>(value);
  }
  return std::nullopt;
}

}  // namespace

std::string describe(const std::vector<StandInStart>& starts) {
  if (starts.empty()) return "  (no stand-in started)\n";
  std::string text;
  for (const StandInStart& start : starts) {
    text += "  " + std::string(programName(start.image)) + " (process " +
            std::to_string(start.processId) + "): started";
    if (!start.call) {
      text += ", never recorded its call\n";
      continue;
    }
    text += ", called " + start.call->commandLine;
    text += start.answer ? ", answered " + std::to_string(*start.answer)
                         : ", no answer (still running, or ended before it could give one)";
    text += "\n";
  }
  return text;
}

std::string FakeCall::tool() const { return std::string(programName(image)); }

std::vector<std::string> FakeCall::variable(std::string_view name) const {
  std::vector<std::string> found;
  for (const std::string& entry : environment) {
    // Searching from 1 skips a leading equals sign, which Windows uses in the names of per-drive
    // directories: =C:=C:\work has the name =C:.
    const std::size_t eq = entry.find('=', 1);
    if (equalsIgnoringCase(std::string_view(entry).substr(0, eq), name)) found.push_back(entry);
  }
  return found;
}

std::filesystem::path fakeToolExe() { return buildDir() / L"fake_tool.exe"; }

// dir_ is declared before env_, so the directory exists when the variable is set and outlives it
// on destruction.
FakeTools::FakeTools() : env_("TAVRIN_FAKE_TOOL_DIR", narrow(dir_.path().wstring())) {}

void FakeTools::place(const std::filesystem::path& path) const {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(fakeToolExe(), path,
                             std::filesystem::copy_options::overwrite_existing);
}

UniqueHandle FakeTools::start(const std::filesystem::path& path) const {
  // Quoted because a path with blanks would otherwise split into several arguments.
  std::wstring commandLine = wide(quoteCommandLineArgument(narrow(path.wstring())));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!startProcess(path, commandLine, false, 0, nullptr, {}, startup, started)) {
    return UniqueHandle();
  }
  ::CloseHandle(started.hThread);
  // The caller owns the process handle; closing it does not end the process.
  return UniqueHandle(started.hProcess);
}

void FakeTools::answer(const std::vector<FakeRule>& rules) const {
  std::string text;
  for (const FakeRule& rule : rules) {
    // The empty rule field marks where each rule begins. Conditions and actions left at their
    // defaults are not written, while exit is written for every rule, as its last field.
    appendField(text, "rule", "");
    if (!rule.tool.empty()) appendField(text, "tool", rule.tool);
    if (!rule.contains.empty()) appendField(text, "contains", rule.contains);
    if (rule.readInput) appendField(text, "input", "");
    if (rule.probeDelete) appendField(text, "probe-delete", "");
    if (!rule.swapAside.empty()) appendField(text, "swap-aside", rule.swapAside);
    for (const auto& [stream, bytes] : rule.writes) {
      appendField(text, stream == Stream::out ? "out" : "err", bytes);
    }
    if (rule.sleepMs != 0) appendField(text, "sleep", std::to_string(rule.sleepMs));
    appendField(text, "exit", std::to_string(rule.exitCode));
  }
  writeFile(dir_.path() / L"rules", text);
}

std::vector<FakeCall> FakeTools::calls() const {
  std::vector<FakeCall> calls;
  for (Record& record : records(readFile(dir_.path() / L"journal"))) {
    if (record.kind == "call") calls.push_back(callOf(std::move(record)));
    if (record.kind != "answer") continue;
    // Searched from the newest call because Windows reuses process identifiers: an answer belongs
    // to the latest call with its identifier.
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
      if (call->processId != record.processId) continue;
      call->answer = exitOf(record);
      break;
    }
  }
  return calls;
}

std::uintmax_t FakeTools::journalEnd() const {
  std::error_code none;
  const std::uintmax_t size = std::filesystem::file_size(dir_.path() / L"journal", none);
  return none ? 0 : size;
}

std::vector<StandInStart> FakeTools::startsSince(std::uintmax_t from) const {
  const std::string text = readFile(dir_.path() / L"journal");
  std::vector<StandInStart> starts;
  // Finds the newest start of that process, or adds one when its start record lies before the from
  // offset. The returned reference holds only until starts grows again.
  const auto of = [&starts](std::uint32_t processId) -> StandInStart& {
    for (auto start = starts.rbegin(); start != starts.rend(); ++start) {
      if (start->processId == processId) return *start;
    }
    return starts.emplace_back(StandInStart{.processId = processId});
  };
  // Clamped because substr throws when the position is past the end, as it can be once the journal
  // was cleared. The offset must fall between two records, or parsing would begin inside a field.
  for (Record& record : records(std::string_view(text).substr(std::min<std::size_t>(from, text.size())))) {
    if (record.kind == "start") {
      StandInStart& start = starts.emplace_back(StandInStart{.processId = record.processId});
      for (const auto& [key, value] : record.fields) {
        if (key == "image") start.image = value;
      }
    }
    if (record.kind == "call") {
      StandInStart& start = of(record.processId);
      start.call = callOf(std::move(record));
      if (start.image.empty()) start.image = start.call->image;
    }
    if (record.kind == "answer") of(record.processId).answer = exitOf(record);
  }
  return starts;
}

void FakeTools::clearJournalSince(std::uintmax_t from) const {
  const std::string text = readFile(dir_.path() / L"journal");
  writeFile(dir_.path() / L"journal", std::string_view(text).substr(0, std::min<std::size_t>(from, text.size())));
}

void FakeTools::clearCalls() const {
  std::error_code ignored;
  std::filesystem::remove(dir_.path() / L"journal", ignored);
}

}  // namespace tavrin::test
