/*
 * Changes an environment variable or the current directory in a constructor and puts the earlier
 * state back in the destructor.
 */
#include "support/environment.h"

#include <windows.h>

#include "host/win/wide.h"

namespace tavrin::test {
namespace {

void set(const std::wstring& name, const std::optional<std::wstring>& value) {
  ::SetEnvironmentVariableW(name.c_str(), value ? value->c_str() : nullptr);
}

}  // namespace

ScopedEnv::ScopedEnv(std::string_view name, std::optional<std::string_view> value)
    : name_(wide(name)) {
  // An unset variable leaves old_ empty, so the destructor removes it again.
  if (hasEnv(name)) old_ = wide(getEnv(name));
  set(name_, value ? std::optional(wide(*value)) : std::nullopt);
}

ScopedEnv::~ScopedEnv() { set(name_, old_); }

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::filesystem::path& dir)
    : old_(std::filesystem::current_path()) {
  std::filesystem::current_path(dir);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  // The error_code overload keeps a failed return from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::current_path(old_, ignored);
}

}  // namespace tavrin::test
