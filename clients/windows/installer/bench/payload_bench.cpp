// The extracting side of tools/bench-payload.
//
//   payload_bench extract ROOT           extractPayload(ROOT) with the tree
//                                        that this program carries, the same
//                                        tree and code as the setup program's
//   payload_bench copy SOURCE TARGET     the same tree from a directory, with
//                                        CopyFileW file by file: the baseline
//   payload_bench selfcopy TARGET        this program's own file written to
//                                        TARGET as the install copies the
//                                        setup program
//   payload_bench copyself TARGET        the same file copied with
//                                        CopyFileW and flushed as the
//                                        install flushes its copy (the same
//                                        guarantee): the baseline
//
// Prints "seconds=S peak_private=BYTES start_private=BYTES": the wall time
// of the work, and the process's private memory: its PagefileUsage (the
// private commit on Windows, the private resident memory under Wine),
// sampled every millisecond while the work runs. (The processor time is
// taken from outside: Wine's thread times come in steps of 10 ms.)
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "host/files/file_read.h"
#include "host/files/files.h"
#include "host/files/replace_file.h"
#include "host/files/self_image.h"
#include "host/win/handles.h"
#include "host/win/wide.h"
#include "install/payload.h"

namespace {

SIZE_T privateBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  return counters.PagefileUsage;
}

bool copyTree(const std::wstring& source, const std::wstring& target) {
  if (!::CreateDirectoryW(target.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
  WIN32_FIND_DATAW found;
  HANDLE find = ::FindFirstFileW((source + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::wstring from = source + L"\\" + name, to = target + L"\\" + name;
    ok = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? copyTree(from, to)
                                                              : ::CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
  } while (ok && ::FindNextFileW(find, &found));
  ::FindClose(find);
  return ok;
}

// Forces the written file to the device, as the install does with its copy
// before renaming it into place.
bool flush(const wchar_t* path) {
  const tavrin::UniqueFile file(::CreateFileW(path, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  return file && ::FlushFileBuffers(file.get());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (!(((mode == L"extract" || mode == L"selfcopy" || mode == L"copyself") && argc == 3) ||
        (mode == L"copy" && argc == 4))) {
    std::fputs("usage: payload_bench extract ROOT | copy SOURCE TARGET | selfcopy TARGET | copyself TARGET\n",
               stderr);
    return 2;
  }
  const SIZE_T start = privateBytes();
  std::atomic<bool> done = false;
  std::atomic<SIZE_T> peak = start;
  std::thread sampler([&] {
    while (!done) {
      peak = std::max<SIZE_T>(peak, privateBytes());
      ::Sleep(1);
    }
  });

  // As the install does: the program's own file, held from the start, is
  // where extraction and the self-copy read; pinning it is no part of
  // either.
  const tavrin::Result<tavrin::SelfImage> self = tavrin::pinSelfImage();
  if (!self) {
    std::fprintf(stderr, "%s\n", self.error().text.c_str());
    return 1;
  }

  LARGE_INTEGER frequency, begin, end;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&begin);
  std::string error;
  if (mode == L"extract") {
    if (const tavrin::Status status = tavrin::extractPayload(tavrin::narrow(argv[2]), self->file.get());
        !status) {
      error = status.error().text;
    }
  } else if (mode == L"selfcopy") {
    // What the install's copy of the setup program does.
    if (const tavrin::Status status = tavrin::replaceFileFrom(self->file.get(), self->path, tavrin::narrow(argv[2]));
        !status) {
      error = status.error().text;
    }
  } else if (mode == L"copyself") {
    if (!::CopyFileW(tavrin::wide(self->path).c_str(), argv[2], FALSE) || !flush(argv[2])) {
      error = "copy failed: " + std::to_string(::GetLastError());
    }
  } else if (!copyTree(argv[2], argv[3])) {
    error = "copy failed: " + std::to_string(::GetLastError());
  }
  ::QueryPerformanceCounter(&end);
  done = true;
  sampler.join();
  peak = std::max<SIZE_T>(peak, privateBytes());

  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("seconds=%.3f peak_private=%zu start_private=%zu\n",
              static_cast<double>(end.QuadPart - begin.QuadPart) / static_cast<double>(frequency.QuadPart),
              static_cast<std::size_t>(peak.load()), static_cast<std::size_t>(start));
  return 0;
}
