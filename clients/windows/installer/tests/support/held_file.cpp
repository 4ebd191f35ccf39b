/*
 * Runs a helper process that keeps a file open and steers it through two named manual-reset
 * events. The constructor creates both events, starts the helper with their names and blocks until
 * the helper signals that it is ready or ends. The destructor signals the release event and waits
 * for the process to end, so the hold is over before the test goes on.
 */
#include "support/held_file.h"

#include <string>

#include <gtest/gtest.h>

#include "base/quote.h"
#include "host/win/wide.h"
#include "support/process.h"

namespace tavrin::test {
namespace {

// Holding or letting go takes a moment; far longer means something hangs.
constexpr DWORD limitMs = 30000;

}  // namespace

HeldFile::HeldFile(const std::filesystem::path& path, DWORD share,
                   const std::filesystem::path& currentFolder) {
  static unsigned counter = 0;
  // The process id separates test programs and the counter separates objects within one, as in
  // "tavrin-held-file-412-1-ready".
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
      !startProcess(tool, commandLine, false, 0, nullptr, currentFolder, si, pi))
    return;
  process_.reset(pi.hProcess);
  ::CloseHandle(pi.hThread);
  // Watching the process too ends the wait early if the tool exits without holding the file. Only
  // index 0, the ready event, counts as holding.
  const HANDLE either[] = {ready_.get(), process_.get()};
  const DWORD woke = ::WaitForMultipleObjects(2, either, FALSE, limitMs);
  holding_ = woke == WAIT_OBJECT_0;
  if (woke == WAIT_TIMEOUT) {
    ADD_FAILURE() << "waited " << limitMs / 1000 << " s for hold_file.exe to hold "
                  << narrow(path.wstring());
  }
}

HeldFile::~HeldFile() {
  if (!process_) return;
  ::SetEvent(release_.get());
  if (::WaitForSingleObject(process_.get(), limitMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "waited " << limitMs / 1000 << " s for hold_file.exe to let go of its file";
    ::TerminateProcess(process_.get(), 0xDEAD);
  }
}

}  // namespace tavrin::test
