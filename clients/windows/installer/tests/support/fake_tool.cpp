#include "support/fake_tool.h"

#include <charconv>

#include "base/command.h"
#include "base/quote.h"
#include "host/win/wide.h"
#include "support/fake_tool_records.h"

namespace tavrin::test {
namespace {

template <class T>
T number(std::string_view text) {
  T value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

}  // namespace

std::string FakeCall::tool() const { return std::string(programName(image)); }

std::vector<std::string> FakeCall::variable(std::string_view name) const {
  std::vector<std::string> found;
  for (const std::string& entry : environment) {
    const std::size_t eq = entry.find('=', 1);
    if (equalsIgnoringCase(std::string_view(entry).substr(0, eq), name)) found.push_back(entry);
  }
  return found;
}

std::filesystem::path fakeToolExe() { return buildDir() / L"fake_tool.exe"; }

FakeTools::FakeTools() : env_("TAVRIN_FAKE_TOOL_DIR", narrow(dir_.path().wstring())) {}

void FakeTools::place(const std::filesystem::path& path) const {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(fakeToolExe(), path,
                             std::filesystem::copy_options::overwrite_existing);
}

UniqueHandle FakeTools::start(const std::filesystem::path& path) const {
  std::wstring commandLine = wide(quoteCommandLineArgument(narrow(path.wstring())));
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &started)) {
    return UniqueHandle();
  }
  ::CloseHandle(started.hThread);
  return UniqueHandle(started.hProcess);
}

void FakeTools::answer(const std::vector<FakeRule>& rules) const {
  std::string text;
  for (const FakeRule& rule : rules) {
    appendField(text, "rule", "");
    if (!rule.tool.empty()) appendField(text, "tool", rule.tool);
    if (!rule.contains.empty()) appendField(text, "contains", rule.contains);
    if (rule.readInput) appendField(text, "input", "");
    if (rule.probeDelete) appendField(text, "probe-delete", "");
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
  for (auto& [key, value] : parseFields(readFile(dir_.path() / L"journal"))) {
    if (key == "call") {
      calls.emplace_back();
      continue;
    }
    if (calls.empty()) break;
    FakeCall& call = calls.back();
    if (key == "image") call.image = std::move(value);
    if (key == "commandline") call.commandLine = std::move(value);
    if (key == "arg") call.argv.push_back(std::move(value));
    if (key == "directory") call.directory = std::move(value);
    if (key == "env") call.environment.push_back(std::move(value));
    if (key == "flags") call.startupFlags = number<std::uint32_t>(value);
    if (key == "show") call.showWindow = number<std::uint16_t>(value);
    if (key == "input") call.input = std::move(value);
    if (key == "probe-delete") call.deleteProbe = number<std::uint32_t>(value);
    if (key == "enabled-privilege") call.enabledPrivileges.push_back(value);
  }
  return calls;
}

void FakeTools::clearCalls() const {
  std::error_code ignored;
  std::filesystem::remove(dir_.path() / L"journal", ignored);
}

}  // namespace tavrin::test
