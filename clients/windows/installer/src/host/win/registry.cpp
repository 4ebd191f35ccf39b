/*
 * Writes and reads values under HKEY_LOCAL_MACHINE, converting between UTF-8 and wide text on the
 * way. Writers work on a key that the caller opened with createMachineKey and report the Windows
 * error; the reader takes a path, needs no open key and folds every failure into none. The
 * registry calls return their error code themselves, so GetLastError is not consulted.
 */
#include "host/win/registry.h"

#include <vector>

#include "host/win/wide.h"
#include "host/win/win_error.h"

namespace tavrin {

Result<UniqueKey> createMachineKey(std::string_view path) {
  UniqueKey key;
  const LSTATUS rc = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(path).c_str(), 0, nullptr,
                                       REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, key.put(),
                                       nullptr);
  if (rc != ERROR_SUCCESS) return windowsError(static_cast<std::uint32_t>(rc));
  return key;
}

Status setText(HKEY key, std::string_view name, std::string_view data, DWORD type) {
  const std::wstring text = wide(data);
  // The size is in bytes and counts the terminating NUL: "abc" is stored as (3 + 1) * 2 = 8 bytes.
  const LSTATUS rc = ::RegSetValueExW(key, wide(name).c_str(), 0, type,
                                      reinterpret_cast<const BYTE*>(text.c_str()),
                                      static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  if (rc != ERROR_SUCCESS) return windowsError(static_cast<std::uint32_t>(rc));
  return success();
}

Status setNumber(HKEY key, std::string_view name, std::uint32_t data) {
  const DWORD value = data;
  const LSTATUS rc = ::RegSetValueExW(key, wide(name).c_str(), 0, REG_DWORD,
                                      reinterpret_cast<const BYTE*>(&value), sizeof value);
  if (rc != ERROR_SUCCESS) return windowsError(static_cast<std::uint32_t>(rc));
  return success();
}

std::optional<std::string> readMachineText(std::string_view path, std::string_view name) {
  const std::wstring key = wide(path), value = wide(name);
  DWORD size = 0;
  // The first pass has room for the NUL alone, so a longer value answers ERROR_MORE_DATA and
  // leaves the size it needs in `size`: 10 bytes make the next buffer 6 characters. The value can
  // grow between two calls, hence further passes, but no more than four.
  for (int attempt = 0; attempt < 4; ++attempt) {
    // Room for the value and a terminating NUL that a value stored without
    // one still gets.
    std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    const LSTATUS rc = ::RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value.c_str(),
                                      RRF_RT_REG_SZ, nullptr, buffer.data(), &size);
    // Read as a NUL-terminated string, so the text ends at the first NUL and the spare room is
    // left out.
    if (rc == ERROR_SUCCESS) return narrow(buffer.data());
    if (rc != ERROR_MORE_DATA) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tavrin
