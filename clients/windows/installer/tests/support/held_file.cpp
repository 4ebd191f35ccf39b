#include "support/held_file.h"

#include <string>

#include "base/quote.h"
#include "host/wide.h"
#include "support/process.h"

namespace tavrin::test {

HeldFile::HeldFile(const std::filesystem::path& path, DWORD share) {
  static unsigned counter = 0;
  const std::string name =
      "tavrin-held-file-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++counter);
  ready_.reset(::CreateEventW(nullptr, TRUE, FALSE, wide(name + "-ready").c_str()));
  release_.reset(::CreateEventW(nullptr, TRUE, FALSE, wide(name + "-release").c_str()));
  const std::filesystem::path tool = buildDir() / L"hold_file.exe";
  std::wstring commandLine = wide(joinCommandLine(
      {narrow(tool.wstring()), narrow(path.wstring()), name + "-ready", name + "-release",
       std::to_string(share)}));
  STARTUPINFOW si{};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi{};
  if (!ready_ || !release_ ||
      !::CreateProcessW(tool.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &si, &pi))
    return;
  process_.reset(pi.hProcess);
  ::CloseHandle(pi.hThread);
  const HANDLE either[] = {ready_.get(), process_.get()};
  holding_ = ::WaitForMultipleObjects(2, either, FALSE, INFINITE) == WAIT_OBJECT_0;
}

HeldFile::~HeldFile() {
  if (!process_) return;
  ::SetEvent(release_.get());
  ::WaitForSingleObject(process_.get(), INFINITE);
}

}  // namespace tavrin::test
