#include "host/processes/runner.h"

#include <windows.h>

#include <optional>
#include <utility>

#include "base/command.h"
#include "base/paths.h"
#include "base/quote.h"
#include "host/files/file_read.h"
#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

constexpr std::string_view notInPath = "executable file not found in %PATH%";
constexpr std::string_view relativeMatch =
    "cannot run executable found relative to current directory";

// The directory of the system's PowerShell. A SystemRoot that names no
// absolute directory would make that copy one found relative to the current
// directory, so it is refused rather than joined.
Result<std::string> powershellHome() {
  const std::string root = getEnv("SystemRoot");
  if (!isAbsolutePath(root)) {
    return fail("cannot locate Windows PowerShell: SystemRoot \"" + root +
                "\" is not an absolute path");
  }
  return joinPath({root, "System32", "WindowsPowerShell", "v1.0"});
}

bool isFile(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The first candidate that is an existing file: `path` itself when it has
// an extension, then `path` followed by each executable extension.
std::optional<std::string> findExecutable(const std::string& path,
                                          const std::vector<std::string>& exts) {
  if (!extension(path).empty() && isFile(path)) return path;
  for (const std::string& ext : exts) {
    if (isFile(path + ext)) return path + ext;
  }
  return std::nullopt;
}

Result<std::string> locatePath(std::string_view program, const std::vector<std::string>& exts) {
  const std::string_view ext = extension(program);
  if (!ext.empty()) {
    for (const std::string& known : exts) {
      if (equalsIgnoringCase(ext, known)) return std::string(program);
    }
  }
  if (auto found = findExecutable(std::string(program), exts)) return *found;
  return fail(lookupFailure(program, ext.empty() ? notInPath : "file does not exist"));
}

// A program found in the current directory, or through a relative PATH
// entry, is never run: whoever can write there could otherwise stand in for
// a system tool. It is held only to tell that case apart from a plain miss.
Result<std::string> locateName(std::string_view name, const std::vector<std::string>& exts) {
  std::optional<std::string> held;
  if (!hasEnv("NoDefaultCurrentDirectoryInExePath")) held = findExecutable(std::string(name), exts);
  for (const std::string& dir : pathDirectories(getEnv("PATH"))) {
    std::optional<std::string> found = findExecutable(joinPath({dir, name}), exts);
    if (!found) continue;
    if (held && !sameFile(*held, *found)) return fail(lookupFailure(name, relativeMatch));
    if (isAbsolutePath(dir)) return *found;
    if (!held) held = found;
  }
  return fail(lookupFailure(name, held ? relativeMatch : notInPath));
}

Result<std::string> locate(std::string_view program) {
  const std::vector<std::string> exts = executableExtensions(getEnv("PATHEXT"));
  if (program.find_first_of(":\\/") != std::string_view::npos) return locatePath(program, exts);
  return locateName(program, exts);
}

std::vector<std::string> ownEnvironment() {
  std::vector<std::string> entries;
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1) entries.push_back(narrow(p));
  ::FreeEnvironmentStringsW(block);
  return entries;
}

std::wstring environmentBlock(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const std::string& entry : entries) block.append(wide(entry)).push_back(L'\0');
  if (entries.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

class AttributeList {
 public:
  AttributeList() = default;
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
  }
  // One attribute: the handles the child may inherit; `handles` must
  // outlive the list.
  bool init(HANDLE* handles, std::size_t count) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    list_ = list;
    return ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                       count * sizeof(HANDLE), nullptr, nullptr) != FALSE;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<unsigned char> storage_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

struct Child {
  UniqueHandle output;  // the read end of the child's output pipe
  UniqueHandle process;
};

Error startFailure(std::string_view path, Error cause) {
  return fileError("fork/exec", path, std::move(cause));
}

UniqueHandle inheritableCopy(HANDLE h) {
  HANDLE copy = nullptr;
  ::DuplicateHandle(::GetCurrentProcess(), h, ::GetCurrentProcess(), &copy, 0, TRUE,
                    DUPLICATE_SAME_ACCESS);
  return UniqueHandle(copy);
}

// Starts the child hidden, reading end of file from NUL and writing both
// streams into one pipe. Every copy of the pipe's write end that this
// process holds is closed on return, so the read end sees the end of the
// output once the child (and whatever it passed the handles to) is done.
Result<Child> start(const std::string& path, std::string_view commandLine,
                    const std::vector<std::string>& environment) {
  // A NUL inside an argument would silently cut the command line short.
  Result<std::wstring> line = wideArgument(commandLine);
  if (!line) return startFailure(path, std::move(line).error());
  Result<std::string> directory = systemDirectory();
  if (!directory) return startFailure(path, std::move(directory).error());
  std::wstring block = environmentBlock(environment);
  Child child;
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  UniqueFile input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!input) return startFailure(path, lastError());
  UniqueHandle write;
  if (!::CreatePipe(child.output.put(), write.put(), nullptr, 0)) {
    return startFailure(path, lastError());
  }
  UniqueHandle out = inheritableCopy(write.get());
  if (!out) return startFailure(path, lastError());
  UniqueHandle err = inheritableCopy(write.get());
  if (!err) return startFailure(path, lastError());

  HANDLE inherited[] = {input.get(), out.get(), err.get()};
  AttributeList attributes;
  if (!attributes.init(inherited, std::size(inherited))) return startFailure(path, lastError());

  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof(info);
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  info.StartupInfo.wShowWindow = SW_HIDE;
  info.StartupInfo.hStdInput = input.get();
  info.StartupInfo.hStdOutput = out.get();
  info.StartupInfo.hStdError = err.get();
  info.lpAttributeList = attributes.get();
  PROCESS_INFORMATION started{};
  if (!::CreateProcessW(wide(path).c_str(), line->data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, block.data(),
                        wide(*directory).c_str(), &info.StartupInfo, &started)) {
    return startFailure(path, lastError());
  }
  child.process.reset(started.hProcess);
  ::CloseHandle(started.hThread);
  return child;
}

// Reads until every writer has closed the pipe. The caller's thread has
// nothing else to do meanwhile, so it is the one that keeps the pipe
// drained while the child runs, however much the child writes.
std::string readAll(HANDLE pipe) {
  std::string output;
  char buffer[65536];
  DWORD n = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr)) output.append(buffer, n);
  return output;
}

Error failed(std::string_view name, Error cause, std::string_view output) {
  std::string text(name);
  text.append(" failed: ").append(cause.text).append(" ").append(output);
  return wrap(std::move(text), std::move(cause));
}

}  // namespace

Status run(std::string_view program, const std::vector<std::string>& args) {
  std::string pinned(program);
  std::vector<std::string> environment = ownEnvironment();
  if (equalsIgnoringCase(programName(program), "powershell.exe")) {
    Result<std::string> home = powershellHome();
    if (!home) return failed("powershell.exe", std::move(home).error(), {});
    pinned = joinPath({*home, "powershell.exe"});
    environment = powershellEnvironment(environment, joinPath({*home, "Modules"}));
  }
  const std::string_view name = programName(pinned);

  Result<std::string> path = locate(pinned);
  if (!path) return failed(name, std::move(path).error(), {});
  std::vector<std::string> elements{pinned};
  elements.insert(elements.end(), args.begin(), args.end());
  Result<Child> child =
      start(*path, joinCommandLine(elements), lastOccurrences(std::move(environment)));
  if (!child) return failed(name, std::move(child).error(), {});

  const std::string output = readAll(child->output.get());
  ::WaitForSingleObject(child->process.get(), INFINITE);
  DWORD code = 0;
  if (!::GetExitCodeProcess(child->process.get(), &code)) return failed(name, lastError(), output);
  if (code != 0) return failed(name, Error{exitStatusText(code), 0, nullptr, code}, output);
  return success();
}

Status runSystemTool(std::string_view name, const std::vector<std::string>& args) {
  Result<std::string> directory = systemDirectory();
  if (!directory) return failed(name, std::move(directory).error(), {});
  return run(joinPath({*directory, name}), args);
}

Result<std::string> systemDirectory() {
  // The first call gives the size with the terminating NUL, the second the
  // length without.
  std::wstring buffer(::GetSystemDirectoryW(nullptr, 0), L'\0');
  if (buffer.empty()) return lastError();
  const UINT n = ::GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
  if (n == 0 || n >= buffer.size()) return lastError();
  buffer.resize(n);
  return narrow(buffer);
}

Status runPowershell(std::string_view script) {
  return run("powershell.exe", {"-NoProfile", "-NonInteractive", "-Command", std::string(script)});
}

}  // namespace tavrin
