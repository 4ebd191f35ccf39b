/*
 * Resolves a path with GetFullPathNameW, growing the buffer until the answer fits, then cleans it.
 */
#include "host/files/absolute_path.h"

#include <windows.h>

#include "base/paths.h"
#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {

Result<std::string> absolutePath(std::string_view path) {
  auto w = wideArgument(path.empty() ? std::string_view(".") : path);
  if (!w) return std::move(w).error();
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        ::GetFullPathNameW(w->c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return lastError();
    // A result that fits is counted without its terminating null, one that does not with it, so n
    // becomes the next size.
    if (n < buffer.size()) {
      buffer.resize(n);
      return cleanPath(narrow(buffer));
    }
    buffer.resize(n);
  }
}

}  // namespace tavrin
