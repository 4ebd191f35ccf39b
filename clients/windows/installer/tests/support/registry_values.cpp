/*
 * Reads all values of one registry key into a map of printable data. It enumerates by index until
 * a call fails, which normally means that the values have run out, and turns each value into text
 * according to its type.
 */
#include "support/registry_values.h"

#include <cstring>
#include <vector>

#include "host/win/handles.h"
#include "host/win/wide.h"

namespace tavrin::test {

std::optional<RegistryValues> machineValues(std::string_view path) {
  UniqueKey key;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path).c_str(), 0,
                      KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.put()) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  RegistryValues values;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // The enumeration overwrites the name length and the size with what it returned, so both are
    // set to the full capacity again for each value.
    DWORD nameLength = ARRAYSIZE(name), type = 0;
    std::vector<BYTE> bytes(64 * 1024);
    DWORD size = static_cast<DWORD>(bytes.size());
    if (::RegEnumValueW(key.get(), i, name, &nameLength, nullptr, &type, bytes.data(), &size) !=
        ERROR_SUCCESS) {
      break;
    }
    std::string data;
    if (type == REG_DWORD && size == sizeof(DWORD)) {
      DWORD number = 0;
      std::memcpy(&number, bytes.data(), sizeof number);
      data = std::to_string(number);
    } else {
      std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), size / sizeof(wchar_t));
      // Only one closing null is dropped: the 8 bytes of "abc" with its null become "abc".
      if (!text.empty() && text.back() == L'\0') text.pop_back();
      data = narrow(text);
    }
    values[narrow(std::wstring(name, nameLength))] = {type, data};
  }
  return values;
}

}  // namespace tavrin::test
