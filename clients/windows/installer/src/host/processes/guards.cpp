#include "host/processes/guards.h"

#include <windows.h>

#include <string>

#include "base/install_commands.h"
#include "base/layout.h"
#include "base/paths.h"
#include "host/win/handles.h"
#include "host/processes/runner.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

// Whether `path` can be opened for reading and writing now: not while a
// running process has it loaded as its image, nor while another holder
// shares less than reading and writing or holds it for deletion (no
// FILE_SHARE_DELETE is offered).
Status openForWriting(const std::string& path) {
  const std::wstring name = wide(path);
  UniqueFile file(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_READONLY, nullptr));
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
  if (!runPowershell(clientCheckScript(root))) return fail("请先退出 Tavrin 界面，再安装或卸载。后台连接暂时保持");
  return success();
}

Status waitPayloadWritable(std::string_view root, const BusyFile& busy) {
  return waitPayloadWritable(root, std::chrono::steady_clock::now() + std::chrono::seconds(30),
                             busy);
}

Status waitPayloadWritable(std::string_view root, std::chrono::steady_clock::time_point deadline,
                           const BusyFile& busy) {
  for (const std::string_view name : {layout::clientExe, layout::agentExe, layout::frpExe}) {
    const std::string path = joinPath({root, name});
    for (bool told = false;; told = true) {
      Status open = openForWriting(path);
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
