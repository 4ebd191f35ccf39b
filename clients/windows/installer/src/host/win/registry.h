// Keys and values under HKEY_LOCAL_MACHINE, always in the native 64-bit view
// (the program is a 64-bit program and passes no WOW64 flag).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "host/win/handles.h"

namespace tavrin {

// Creates the key, or opens it if it exists, for setting values only
// (KEY_SET_VALUE, REG_OPTION_NON_VOLATILE, no security descriptor).
Result<UniqueKey> createMachineKey(std::string_view path);

// A string value; REG_SZ unless `type` says REG_EXPAND_SZ.
Status setText(HKEY key, std::string_view name, std::string_view data, DWORD type = REG_SZ);

// A REG_DWORD value.
Status setNumber(HKEY key, std::string_view name, std::uint32_t data);

// A REG_SZ value of a key, read through a handle of its own; none when the
// key or the value is missing, of another type, or cannot be read.
std::optional<std::string> readMachineText(std::string_view path, std::string_view name);

}  // namespace tavrin
