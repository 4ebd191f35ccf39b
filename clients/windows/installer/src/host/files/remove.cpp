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

// The delete-on-close disposition, after clearing FILE_ATTRIBUTE_READONLY,
// which refuses it. The attribute is set through a second handle: the
// entry's own has no right to write attributes, which a hostile owner can
// withhold while the parent still lets the entry be deleted.
Status deleteClearingReadOnly(HANDLE entry) {
  const Status first = setDisposition(entry);
  if (first || errorCode(first.error()) != ERROR_ACCESS_DENIED) return first;
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandleEx(entry, FileBasicInfo, &basic, sizeof(basic)) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0)
    return first;
  auto writer = reopenEntry(entry, FILE_WRITE_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
  if (!writer) return first;
  FILE_BASIC_INFO cleared{};  // zero times: left as they are
  cleared.FileAttributes = basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
  // No attribute at all would read as "leave unchanged".
  if (cleared.FileAttributes == 0) cleared.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(writer->get(), FileBasicInfo, &cleared, sizeof(cleared)))
    return first;
  return setDisposition(entry);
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

Status removeEntry(std::string_view path) {
  WalkVisitor visit;
  visit.before = [](const WalkEntry&) -> Result<Descent> { return Descent::skip; };
  visit.after = [](const WalkEntry& e) -> Status {
    if (Status s = deleteOpenedEntry(e.handle); !s) return removeError(e.path, s.error());
    return success();
  };
  visit.failed = [](std::string_view p, const Error& error) -> Status { return removeError(p, error); };
  return walkTree(path, removalAccess, visit);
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
    if (Status s = deleteOpenedEntry(e.handle); !s) return keep(e.path, s.error());
    return success();
  };
  visit.failed = keep;
  visit.listed = listed;
  if (Status s = walkTree(path, removalAccess, visit); !s) return s;
  if (first) return std::move(*first);
  return success();
}

}  // namespace tavrin
