// Stands in for the system tools that Wine lacks or only stubs (PowerShell,
// icacls, msiexec, WireGuard's program): copied to where the program under
// test looks for the tool, it records what it was given and answers as the
// test's rules say. The directory named by TAVRIN_FAKE_TOOL_DIR holds the
// rules ("rules") and the journal ("journal"); children inherit the
// variable, so the tool works however indirectly it is started. Each start
// leaves up to three records in the journal, each tagged with the process
// id: its start, the call as received and its answer, so that a run that
// went wrong shows which stand-in never started, which stopped half way and
// which answered what.
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "../support/fake_tool_records.h"
#include "base/text.h"

namespace {

using tavrin::test::appendField;
using tavrin::test::Field;

std::string utf8(std::wstring_view text) {
  return tavrin::toUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

std::wstring wide(std::string_view text) {
  const std::u16string u = tavrin::toUtf16(text);
  return std::wstring(u.begin(), u.end());
}

unsigned long number(std::string_view text) {
  unsigned long value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

bool sameName(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

std::string readAll(HANDLE file) {
  std::string bytes;
  char buffer[65536];
  DWORD n = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) bytes.append(buffer, n);
  return bytes;
}

std::string readFile(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  std::string bytes = readAll(file);
  ::CloseHandle(file);
  return bytes;
}

void writeAll(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr)) return;
    bytes.remove_prefix(n);
  }
}

// The first rule whose conditions all hold, as its fields; none: no fields.
std::vector<Field> answerFor(const std::vector<Field>& rules, std::wstring_view tool,
                             const std::vector<std::string>& argv) {
  std::vector<Field> rule;
  bool matches = false;
  for (const Field& field : rules) {
    if (field.first == "rule") {
      if (matches) return rule;
      rule.clear();
      matches = true;
    } else if (field.first == "tool") {
      matches = matches && sameName(tool, wide(field.second));
    } else if (field.first == "contains") {
      bool found = false;
      for (std::size_t i = 1; i < argv.size(); ++i) {
        found = found || argv[i].find(field.second) != std::string::npos;
      }
      matches = matches && found;
    } else {
      rule.push_back(field);
    }
  }
  return matches ? rule : std::vector<Field>{};
}

// When TAVRIN_POWERSHELL_RECORDS names a directory, a call in PowerShell's
// place leaves its command line there, exactly as received (as UTF-8), so
// that real PowerShell can read and run the scripts afterwards. Each distinct
// command line is kept once, named by its hash.
void recordPowershellCall(std::wstring_view tool, const wchar_t* commandLine) {
  wchar_t dir[32768];
  const DWORD n = ::GetEnvironmentVariableW(L"TAVRIN_POWERSHELL_RECORDS", dir, ARRAYSIZE(dir));
  if (n == 0 || n >= ARRAYSIZE(dir) || !sameName(tool, L"powershell.exe")) return;
  const std::string line = utf8(commandLine);
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  for (const char c : line) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  std::wstring path(dir, n);
  path += L'\\';
  for (int shift = 60; shift >= 0; shift -= 4) path += L"0123456789abcdef"[(hash >> shift) & 15];
  path += L".cmdline";
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;  // recorded already
  writeAll(file, line);
  ::CloseHandle(file);
}

// The privileges that pass over access rules, as enabled in this process's
// token: a child's token copies its parent's enabled state.
std::vector<std::string> enabledPrivileges() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {"(token unread)"};
  std::vector<LONGLONG> buffer(1024);
  DWORD size = 0;
  const BOOL read = ::GetTokenInformation(token, TokenPrivileges, buffer.data(),
                                          static_cast<DWORD>(buffer.size() * sizeof(LONGLONG)), &size);
  ::CloseHandle(token);
  if (!read) return {"(token unread)"};
  std::vector<std::string> enabled;
  const auto* privileges = reinterpret_cast<const TOKEN_PRIVILEGES*>(buffer.data());
  for (DWORD i = 0; i < privileges->PrivilegeCount; ++i) {
    const LUID_AND_ATTRIBUTES& p = privileges->Privileges[i];
    wchar_t name[64];
    DWORD length = ARRAYSIZE(name);
    if ((p.Attributes & SE_PRIVILEGE_ENABLED) == 0 ||
        !::LookupPrivilegeNameW(nullptr, const_cast<LUID*>(&p.Luid), name, &length))
      continue;
    for (const std::wstring_view watched : {L"SeBackupPrivilege", L"SeRestorePrivilege",
                                            L"SeTakeOwnershipPrivilege", L"SeSecurityPrivilege"}) {
      if (watched == name) enabled.push_back(utf8(watched));
    }
  }
  return enabled;
}

// One record, appended in one write so that the records of stand-ins
// running side by side never interleave.
void journal(const std::wstring& dir, std::string_view record) {
  const HANDLE file =
      ::CreateFileW((dir + L"\\journal").c_str(), FILE_APPEND_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD n = 0;
  ::WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &n, nullptr);
  ::CloseHandle(file);
}

}  // namespace

int main() {
  wchar_t buffer[32768];
  DWORD n = ::GetEnvironmentVariableW(L"TAVRIN_FAKE_TOOL_DIR", buffer, ARRAYSIZE(buffer));
  if (n == 0 || n >= ARRAYSIZE(buffer)) {
    writeAll(::GetStdHandle(STD_ERROR_HANDLE), "fake_tool: TAVRIN_FAKE_TOOL_DIR is not set\n");
    return 99;
  }
  const std::wstring dir(buffer, n);
  const std::string pid = std::to_string(::GetCurrentProcessId());

  n = ::GetModuleFileNameW(nullptr, buffer, ARRAYSIZE(buffer));
  const std::wstring image(buffer, n);
  // Before anything that could fail: a run whose journal lacks this record
  // never got as far as the tool's own code.
  std::string start;
  appendField(start, "start", pid);
  appendField(start, "image", utf8(image));
  journal(dir, start);
  const std::wstring_view tool = std::wstring_view(image).substr(image.find_last_of(L"\\/") + 1);

  const wchar_t* commandLine = ::GetCommandLineW();
  std::vector<std::string> argv;
  int argc = 0;
  if (wchar_t** args = ::CommandLineToArgvW(commandLine, &argc)) {
    for (int i = 0; i < argc; ++i) argv.push_back(utf8(args[i]));
    ::LocalFree(args);
  }
  const std::vector<Field> answer =
      answerFor(tavrin::test::parseFields(readFile(dir + L"\\rules")), tool, argv);

  std::string call;
  appendField(call, "call", pid);
  appendField(call, "image", utf8(image));
  appendField(call, "commandline", utf8(commandLine));
  for (const std::string& arg : argv) appendField(call, "arg", arg);
  n = ::GetCurrentDirectoryW(ARRAYSIZE(buffer), buffer);
  appendField(call, "directory", utf8(std::wstring_view(buffer, n)));
  if (wchar_t* block = ::GetEnvironmentStringsW()) {
    for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) {
      appendField(call, "env", utf8(p));
    }
    ::FreeEnvironmentStringsW(block);
  }
  STARTUPINFOW startup{};
  ::GetStartupInfoW(&startup);
  appendField(call, "flags", std::to_string(startup.dwFlags));
  appendField(call, "show", std::to_string(startup.wShowWindow));
  for (const std::string& name : enabledPrivileges()) appendField(call, "enabled-privilege", name);
  for (const Field& field : answer) {
    if (field.first == "input") {
      appendField(call, "input", readAll(::GetStdHandle(STD_INPUT_HANDLE)));
    }
    if (field.first == "probe-delete" && argv.size() > 1) {
      // As anyone who wanted to rename or delete the entry would open it.
      const HANDLE entry = ::CreateFileW(
          wide(argv[1]).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
          nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
          nullptr);
      appendField(call, "probe-delete",
                  std::to_string(entry == INVALID_HANDLE_VALUE ? ::GetLastError() : 0));
      if (entry != INVALID_HANDLE_VALUE) ::CloseHandle(entry);
    }
    if (field.first == "swap-aside") {
      const std::wstring path = wide(field.second);
      const bool renamed = ::MoveFileExW(path.c_str(), (path + L".aside").c_str(), 0) != 0;
      appendField(call, "swap-aside", std::to_string(renamed ? 0 : ::GetLastError()));
      if (renamed) {
        const HANDLE decoy = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (decoy != INVALID_HANDLE_VALUE) {
          writeAll(decoy, "decoy");
          ::CloseHandle(decoy);
        }
      }
    }
  }
  journal(dir, call);
  recordPowershellCall(tool, commandLine);

  UINT code = 0;
  for (const auto& [key, value] : answer) {
    if (key == "out") writeAll(::GetStdHandle(STD_OUTPUT_HANDLE), value);
    if (key == "err") writeAll(::GetStdHandle(STD_ERROR_HANDLE), value);
    if (key == "sleep") ::Sleep(number(value));
    if (key == "exit") code = number(value);
  }
  std::string answered;
  appendField(answered, "answer", pid);
  appendField(answered, "exit", std::to_string(code));
  journal(dir, answered);
  ::ExitProcess(code);
}
