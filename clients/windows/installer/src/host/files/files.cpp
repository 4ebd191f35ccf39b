/*
 * Creates directory chains, copies byte ranges between files and finds the program's own path. A
 * copy to a path runs through openTarget, copyRange and closeTarget, while copyContents uses
 * copyRange alone on a target the caller has opened. Both write through writeAll, which repeats
 * short writes until all bytes are out. Reads carry their own offsets, but writes go to the target
 * handle's current position.
 */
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

  // Parents are made first, since CreateDirectoryW makes only the last component. The recursion
  // stops at an existing directory, or where directoryPart returns its argument unchanged.
  if (const std::string parent = directoryPart(path); parent != path) {
    if (Status made = makeDirectories(parent); !made) return made;
  }
  if (::CreateDirectoryW(w->c_str(), nullptr)) return success();
  // Saved before the attribute query below, which may overwrite the thread's last error.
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
  // A newly opened handle stands at offset 0, so this cuts the old contents to nothing.
  if (!::SetEndOfFile(file.get())) return fileError("open", path, lastError());
  return file;
}

Status writeBytes(HANDLE file, std::string_view bytes) {
  // The limit of 2 GiB keeps each piece's size within the DWORD that WriteFile takes.
  return writeAll(bytes, 0x80000000u, [&](std::string_view piece) -> Result<std::size_t> {
    DWORD done = 0;
    if (!::WriteFile(file, piece.data(), static_cast<DWORD>(piece.size()), &done, nullptr)) return lastError();
    return std::size_t{done};
  });
}

// Doubles as a size that the copy loop never reaches, so only the end of the file stops it.
constexpr std::uint64_t toTheEnd = ~std::uint64_t{0};

// The bytes of `range` of `source`; a range to the end stops at the end,
// any other one that the file ends within is an error.
Status copyRange(HANDLE source, std::string_view from, FileRange range, HANDLE target, std::string_view path,
                 std::span<char> buffer, const std::function<void(std::size_t)>& wrote = {}) {
  for (std::uint64_t done = 0; done < range.size;) {
    // At an explicit offset: whatever the handle's own position, and
    // whoever else reads through the same handle.
    const std::uint64_t at = range.offset + done;
    // The 64-bit offset is split in two halves: 0x100000005 gives Offset 5 and OffsetHigh 1.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    // The buffer must not be empty: a read of zero bytes would pass for the end of the file.
    const DWORD want = static_cast<DWORD>(std::min<std::uint64_t>(buffer.size(), range.size - done));
    DWORD got = 0;
    // A read at an explicit offset at or past the end fails with ERROR_HANDLE_EOF; it is let
    // through with got at 0, for the check below to judge.
    if (!::ReadFile(source, buffer.data(), want, &got, &where) && ::GetLastError() != ERROR_HANDLE_EOF)
      return fileError("read", from, lastError());
    if (got == 0) {
      if (range.size == toTheEnd) break;
      return fileError("read", from, fail("the file ends early"));
    }
    if (Status written = writeBytes(target, {buffer.data(), got}); !written)
      return fileError("write", path, written.error());
    // Receives the size of this piece, not the running total.
    if (wrote) wrote(got);
    done += got;
  }
  return success();
}

// The handle is released first so that its owner does not close it again, and closed by hand
// because a destructor could not report the failure.
Status closeTarget(UniqueFile& file, std::string_view path) {
  if (!::CloseHandle(file.release())) return fileError("close", path, lastError());
  return success();
}

}  // namespace

Status createDirectories(std::string_view path) { return makeDirectories(cleanPath(path)); }

Status copyToFile(HANDLE source, std::string_view from, FileRange range, std::string_view path,
                  std::span<char> buffer, const std::function<void(std::size_t)>& wrote) {
  Result<UniqueFile> file = openTarget(path);
  if (!file) return std::move(file).error();
  // On failure the target stays on disk with whatever was written so far.
  if (Status copied = copyRange(source, from, range, file->get(), path, buffer, wrote); !copied) return copied;
  return closeTarget(*file, path);
}

// The target is neither truncated nor closed here; both are left to the caller.
Status copyContents(HANDLE source, std::string_view from, HANDLE target, std::string_view path) {
  std::vector<char> buffer(copyBufferBytes);
  return copyRange(source, from, {0, toTheEnd}, target, path, buffer);
}

Status writeAll(std::string_view bytes, std::size_t limit, const WritePiece& write) {
  while (!bytes.empty()) {
    const std::string_view piece = bytes.substr(0, limit);
    const Result<std::size_t> done = write(piece);
    if (!done) return done.error();
    // Without this, a writer that accepts nothing would keep the loop running forever.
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
    // A path that does not fit is cut short and n equals the buffer size, so only a smaller n
    // proves it complete. The buffer doubles until then: 260, 520, 1040.
    if (n < buffer.size()) {
      buffer.resize(n);
      return narrow(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace tavrin
