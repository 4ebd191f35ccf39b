// The values of a key under HKEY_LOCAL_MACHINE (native view), read back for
// a test.
#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin::test {

// Value name to type and data: the text of a string value, the number of a
// REG_DWORD in decimal. None when the key cannot be opened.
using RegistryValues = std::map<std::string, std::pair<DWORD, std::string>>;
std::optional<RegistryValues> machineValues(std::string_view path);

}  // namespace tavrin::test
