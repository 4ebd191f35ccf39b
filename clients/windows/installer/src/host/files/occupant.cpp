#include "host/files/occupant.h"

#include <windows.h>

#include <winternl.h>

#include <string>

#include "base/paths.h"
#include "host/files/remove.h"
#include "host/files/tree_walk.h"
#include "host/win/wide.h"

namespace tavrin {
namespace {

Result<UniqueHandle> create(HANDLE directory, std::wstring_view name) {
  return openInFolder(directory, name, DELETE, 0, FILE_CREATE,
                      FILE_NON_DIRECTORY_FILE | FILE_DELETE_ON_CLOSE, FILE_ATTRIBUTE_HIDDEN);
}

bool nameTaken(const Error& error) {
  const std::uint32_t code = errorCode(error);
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

}  // namespace

Result<UniqueHandle> occupy(HANDLE directory, std::string_view path) {
  const std::string file = joinPath({path, occupantName});
  const std::wstring name = wide(occupantName);
  Result<UniqueHandle> made = create(directory, name);
  // What a run that never reached its end (a power cut, a crash of the
  // machine) left: its name goes, and a new one takes it.
  if (!made && nameTaken(made.error())) {
    if (Status s = removeNameInFolder(directory, name); !s)
      return fileError("write", file, std::move(s).error());
    made = create(directory, name);
  }
  if (!made) return fileError("write", file, std::move(made).error());
  return made;
}

}  // namespace tavrin
