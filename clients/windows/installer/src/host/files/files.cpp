#include "host/files/files.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/paths.h"
#include "host/win/handles.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {
namespace {

constexpr DWORD noAttributes = INVALID_FILE_ATTRIBUTES;

DWORD attributes(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()); }

bool isDirectory(DWORD attrs) { return attrs != noAttributes && (attrs & FILE_ATTRIBUTE_DIRECTORY); }

Status makeDirectories(const std::string& path) {
  const Result<std::wstring> w = wideArgument(path);
  if (!w) return fileError("mkdir", path, w.error());
  const DWORD attrs = attributes(*w);
  if (isDirectory(attrs)) return success();
  if (attrs != noAttributes) return fileError("mkdir", path, fail("not a directory"));

  if (const std::string parent = directoryPart(path); parent != path) {
    if (Status made = makeDirectories(parent); !made) return made;
  }
  if (::CreateDirectoryW(w->c_str(), nullptr)) return success();
  const Error error = lastError();
  // Someone else may have made it in between; that is as good.
  if (isDirectory(attributes(*w))) return success();
  return fileError("mkdir", path, error);
}

// OPEN_ALWAYS and an explicit truncation rather than CREATE_ALWAYS: an
// existing file keeps its attributes (CREATE_ALWAYS would replace them, and
// refuses hidden or system files outright).
Result<UniqueFile> openTarget(std::string_view path) {
  const Result<std::wstring> w = wideArgument(path);
  if (!w) return fileError("open", path, w.error());
  UniqueFile file(::CreateFileW(w->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const Error error = lastError();
    if (isDirectory(attributes(*w))) return fileError("open", path, fail("is a directory"));
    return fileError("open", path, error);
  }
  if (!::SetEndOfFile(file.get())) return fileError("open", path, lastError());
  return file;
}

// One write for anything below 2 GiB (WriteFile takes a 32-bit length),
// unless someone is shown the progress: pieces of 4 MiB then, a few
// milliseconds each.
Status writeBytes(HANDLE file, std::string_view bytes,
                  const std::function<void(std::size_t)>& wrote = {}) {
  const std::size_t limit = wrote ? std::size_t{4} << 20 : 0x80000000u;
  return writeAll(bytes, limit, [&](std::string_view piece) -> Result<std::size_t> {
    DWORD done = 0;
    if (!::WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &done, nullptr)) return lastError();
    if (wrote) wrote(done);
    return std::size_t{done};
  });
}

Status closeTarget(UniqueFile& file, std::string_view path) {
  if (!::CloseHandle(file.release())) return fileError("close", path, lastError());
  return success();
}

}  // namespace

Status createDirectories(std::string_view path) { return makeDirectories(cleanPath(path)); }

Status writeWholeFile(std::string_view path, std::string_view bytes,
                      const std::function<void(std::size_t)>& wrote) {
  Result<UniqueFile> file = openTarget(path);
  if (!file) return std::move(file).error();
  if (Status written = writeBytes(file->get(), bytes, wrote); !written) return fileError("write", path, written.error());
  return closeTarget(*file, path);
}

Status copyContents(HANDLE source, std::string_view from, HANDLE target, std::string_view path) {
  std::vector<char> buffer(1 << 20);
  for (std::uint64_t at = 0;;) {
    // At an explicit offset: whatever the handle's own position.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD got = 0;
    if (!::ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, &where)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return fileError("read", from, lastError());
    }
    if (got == 0) break;
    if (Status written = writeBytes(target, {buffer.data(), got}); !written)
      return fileError("write", path, written.error());
    at += got;
  }
  return success();
}

Status copyWholeFile(HANDLE source, std::string_view from, std::string_view path) {
  Result<UniqueFile> file = openTarget(path);
  if (!file) return std::move(file).error();
  if (Status copied = copyContents(source, from, file->get(), path); !copied) return copied;
  return closeTarget(*file, path);
}

Status writeAll(std::string_view bytes, std::size_t limit, const WritePiece& write) {
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, limit);
    const Result<std::size_t> done = write(piece);
    if (!done) return done.error();
    if (*done == 0) return fail("no bytes were written");
    bytes.remove_prefix(std::min(*done, piece.size()));
  }
  return success();
}

Result<std::string> selfPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return lastError();
    if (n < buffer.size()) {
      buffer.resize(n);
      return narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tavrin
