#include "host/files/remove.h"

#include <windows.h>

#include <optional>
#include <string>

#include "host/win/win_error.h"

namespace tavrin {
namespace {

// FileDispositionInfoEx and its record, which the headers declare only for
// newer targets.
constexpr auto dispositionEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionEx {
  DWORD flags;
};
constexpr DWORD deleteFlag = 0x1, posixSemantics = 0x2, ignoreReadOnly = 0x10;

Status setDisposition(HANDLE entry) {
  FILE_DISPOSITION_INFO info{TRUE};
  if (::SetFileInformationByHandle(entry, FileDispositionInfo, &info, sizeof(info)))
    return success();
  return lastError();
}

Status setBasicAttributes(HANDLE file, DWORD attributes) {
  FILE_BASIC_INFO basic{};  // zero times: left as they are
  // No attribute at all would read as "leave unchanged".
  basic.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  if (::SetFileInformationByHandle(file, FileBasicInfo, &basic, sizeof(basic))) return success();
  return lastError();
}

// The delete-on-close disposition, after clearing FILE_ATTRIBUTE_READONLY,
// which refuses it. The attribute belongs to the file, not to the name: a
// file with other names (a hard link to a file outside the tree) keeps it,
// and the delete fails. It is set through a second handle: the entry's own
// has no right to write attributes, which a hostile owner can withhold
// while the parent still lets the entry be deleted. When the delete still
// fails, the attribute is put back.
Status deleteClearingReadOnly(HANDLE entry) {
  const Status first = setDisposition(entry);
  if (first || errorCode(first.error()) != ERROR_ACCESS_DENIED) return first;
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!::GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof(basic)) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0 ||
      !::GetFileInformationByHandleEx(entry, FileStandardInfo, &standard, sizeof(standard)) ||
      (!standard.Directory && standard.NumberOfLinks != 1))
    return first;
  auto writer = reopenEntry(entry, FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!writer) return first;
  if (!setBasicAttributes(writer->get(), basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY}))
    return first;
  Status deleted = setDisposition(entry);
  if (!deleted) (void)setBasicAttributes(writer->get(), basic.FileAttributes);
  return deleted;
}

}  // namespace

Error removeError(std::string_view path, const Error& cause) {
  return fileError("remove", path, cause);
}

Status deleteOpenedEntry(HANDLE entry) {
  DispositionEx info{deleteFlag | posixSemantics | ignoreReadOnly};
  if (::SetFileInformationByHandle(entry, dispositionEx, &info, sizeof(info))) return success();
  const DWORD code = ::GetLastError();
  // Windows before 10 version 1809, file systems without POSIX deletes, and
  // Wine 8 (ERROR_INVALID_PARAMETER) lack the extended disposition or one of
  // its flags.
  if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED && code != ERROR_INVALID_FUNCTION)
    return windowsError(code);
  return deleteClearingReadOnly(entry);
}

Status deleteEntry(HANDLE entry) {
  auto deleter = reopenEntry(entry, removalAccess.access, removalAccess.share);
  if (!deleter) return std::move(deleter).error();
  return deleteOpenedEntry(deleter->get());
}

Status removeNameInFolder(HANDLE folder, std::wstring_view name) {
  // Shared with nobody: an open by anyone else, now or until the name is
  // gone, fails one side rather than keep the name alive.
  Result<UniqueHandle> entry = openInFolder(folder, name, DELETE | FILE_READ_ATTRIBUTES, 0,
                                            FILE_OPEN, FILE_OPEN_REPARSE_POINT);
  if (!entry) return isNotFound(entry.error()) ? success() : Status(std::move(entry).error());
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!::GetFileInformationByHandleEx(entry->get(), FileAttributeTagInfo, &info, sizeof(info)))
    return lastError();
  if (kindOf(FileEntry{info.FileAttributes, info.ReparseTag}) == EntryKind::directory)
    return fail("a folder, not a file");
  return deleteOpenedEntry(entry->get());
}

Status removeEntry(std::string_view path) {
  WalkVisitor visit;
  visit.before = [](const WalkEntry&) -> Result<Descent> { return Descent::skip; };
  visit.after = [](const WalkEntry& e) -> Status {
    if (Status s = deleteEntry(e.handle); !s) return removeError(e.path(), s.error());
    return success();
  };
  visit.failed = [](std::string_view p, const Error& error) -> Status { return removeError(p, error); };
  return walkTree(path, listingAccess, visit);
}

Status removeTree(std::string_view path, const WalkHook& listed) {
  std::optional<Error> first;
  const auto keep = [&first](std::string_view p, const Error& error) {
    if (!first && !isNotFound(error)) first = removeError(p, error);
    return success();
  };
  WalkVisitor visit;
  visit.before = [](const WalkEntry&) -> Result<Descent> { return Descent::enter; };
  visit.after = [&keep](const WalkEntry& e) {
    if (Status s = deleteEntry(e.handle); !s) return keep(e.path(), s.error());
    return success();
  };
  visit.failed = keep;
  visit.listed = listed;
  if (Status s = walkTree(path, listingAccess, visit); !s) return s;
  if (first) return std::move(*first);
  return success();
}

}  // namespace tavrin
