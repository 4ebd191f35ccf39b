// Windows path texts, handled lexically: nothing here touches the disk.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavrin {

// The volume at the start of a path: "C:" or "\\server\share"; else empty.
std::string_view volumeName(std::string_view path);

// Backslashes only, no doubled separators, no "." or ".." elements, no
// trailing separator except at a volume root. An empty path cleans to ".".
std::string cleanPath(std::string_view path);

// The non-empty elements joined with backslashes and cleaned; an empty text
// when every element is empty.
std::string joinPath(std::initializer_list<std::string_view> elements);

// The path without its last element, cleaned ("C:\Program Files\Tavrin"
// gives "C:\Program Files").
std::string directoryPart(std::string_view path);

// The text after the last separator, trailing separators ignored.
std::string lastElement(std::string_view path);

// Whether `c` separates path elements on Windows.
constexpr bool isSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace tavrin
