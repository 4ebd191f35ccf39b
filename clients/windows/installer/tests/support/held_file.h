// A file held open by another process, as a running program or a virus
// scanner would hold it.
#pragma once

#include <filesystem>

#include "host/win/handles.h"

namespace tavrin::test {

// Starts hold_file.exe, which opens `path` for reading without delete
// sharing (or with the share mode `share`), and waits until it holds the
// file; the file stays open until this value is destroyed. Given a
// `currentFolder`, the tool runs there, and so holds that folder too, as
// every process holds its current folder: without sharing deletion.
class HeldFile {
 public:
  explicit HeldFile(const std::filesystem::path& path,
                    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE,
                    const std::filesystem::path& currentFolder = {});
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool holding() const { return holding_; }

 private:
  UniqueHandle ready_, release_, process_;
  bool holding_ = false;
};

}  // namespace tavrin::test
