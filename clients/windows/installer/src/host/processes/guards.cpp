#include "host/processes/guards.h"

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "base/install_commands.h"
#include "base/layout.h"
#include "base/paths.h"
#include "host/win/handles.h"
#include "host/processes/runner.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

// How install replaces a file: an executable is written over, so nobody may
// run it or hold it without sharing reading and writing (nor hold it for
// deletion: no FILE_SHARE_DELETE is offered); the setup copy is renamed
// over, so every holder must share deletion.
struct HowReplaced {
  DWORD access;
  DWORD share;
  DWORD flags;
};
constexpr HowReplaced writtenOver{GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_ATTRIBUTE_READONLY};
constexpr HowReplaced renamedOver{DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  FILE_FLAG_OPEN_REPARSE_POINT};

// Whether `path` can be opened now as its replacement needs.
Status openFor(const std::string& path, const HowReplaced& how) {
  const std::wstring name = wide(path);
  UniqueFile file(::CreateFileW(name.c_str(), how.access, how.share, nullptr, OPEN_EXISTING,
                                how.flags, nullptr));
  if (file) return success();
  const DWORD code = ::GetLastError();
  if (code == ERROR_ACCESS_DENIED) {
    const DWORD attributes = ::GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return fileError("open", path, fail("is a directory"));
    }
  }
  return fileError("open", path, windowsError(code));
}

}  // namespace

Status ensureUIClosed(std::string_view root) {
  Status check = runPowershell(clientCheckScript(root));
  if (check) return success();
  // The person reads a fixed text; the run's record keeps what the check
  // answered, or why it could not run.
  return insteadOf("请先退出 Tavrin 界面，再安装或卸载。后台连接暂时保持", std::move(check).error());
}

Status waitPayloadWritable(std::string_view root, bool withSetupCopy, const BusyFile& busy) {
  return waitPayloadWritable(root, std::chrono::steady_clock::now() + std::chrono::seconds(30),
                             withSetupCopy, busy);
}

Status waitPayloadWritable(std::string_view root, std::chrono::steady_clock::time_point deadline,
                           bool withSetupCopy, const BusyFile& busy) {
  std::vector<std::pair<std::string_view, HowReplaced>> files{
      {layout::clientExe, writtenOver}, {layout::agentExe, writtenOver}, {layout::frpExe, writtenOver}};
  if (withSetupCopy) files.emplace_back(layout::setupCopy, renamedOver);
  for (const auto& [name, how] : files) {
    const std::string path = joinPath({root, name});
    for (bool told = false;; told = true) {
      Status open = openFor(path, how);
      if (open || isNotFound(open.error())) break;
      if (!told && busy) busy(name);
      if (std::chrono::steady_clock::now() > deadline) {
        Error cause = std::move(open).error();
        std::string text = "请退出占用 " + std::string(name) + " 的进程后重试: " + cause.text;
        return wrap(std::move(text), std::move(cause));
      }
      ::Sleep(100);
    }
  }
  return success();
}

}  // namespace tavrin
