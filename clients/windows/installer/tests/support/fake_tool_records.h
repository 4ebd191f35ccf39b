// The file format shared by the test tool and the tests that drive it: a
// sequence of fields, each "<key> <length>\n<bytes>\n", so that any bytes
// (arguments with line breaks, output that is not UTF-8) pass unchanged.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrin::test {

using Field = std::pair<std::string, std::string>;

inline void appendField(std::string& out, std::string_view key, std::string_view value) {
  out.append(key).append(" ").append(std::to_string(value.size())).append("\n");
  out.append(value).append("\n");
}

// The fields of `text`; parsing stops at the first malformed field.
inline std::vector<Field> parseFields(std::string_view text) {
  std::vector<Field> fields;
  while (!text.empty()) {
    const std::size_t blank = text.find(' ');
    const std::size_t newline = text.find('\n');
    if (blank == std::string_view::npos || newline == std::string_view::npos || blank > newline) {
      break;
    }
    std::size_t length = 0;
    const std::string_view digits = text.substr(blank + 1, newline - blank - 1);
    if (std::from_chars(digits.data(), digits.data() + digits.size(), length).ptr !=
            digits.data() + digits.size() ||
        text.size() < newline + 1 + length + 1) {
      break;
    }
    fields.emplace_back(text.substr(0, blank), text.substr(newline + 1, length));
    text.remove_prefix(newline + 1 + length + 1);
  }
  return fields;
}

}  // namespace tavrin::test
