// A PowerShell script read the way PowerShell reads its single-quoted
// strings, for the fuzz targets and the tests that check what a script says.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"

namespace tavrin::fuzz {

// The ASCII apostrophe and U+2018..U+201B: any of them opens and closes a
// single-quoted string.
inline bool singleQuote(char16_t c) { return c == u'\'' || (c >= u'\u2018' && c <= u'\u201B'); }

// The code outside single-quoted strings, each string standing in it as one
// apostrophe, and the strings' values.
struct Script {
  std::u16string code;
  std::vector<std::u16string> values;
};

// Reads the script as PowerShell gets it: as UTF-16 (the command line is
// converted at CreateProcessW). Inside a string, a quote followed by another
// stands for the second one; alone, it ends the string. Nothing when a
// string never ends.
inline std::optional<Script> readScript(std::string_view text) {
  const std::u16string s = toUtf16(text);
  Script script;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!singleQuote(s[i])) {
      script.code.push_back(s[i]);
      continue;
    }
    std::u16string value;
    for (++i;; ++i) {
      if (i == s.size()) return std::nullopt;
      if (singleQuote(s[i])) {
        if (i + 1 == s.size() || !singleQuote(s[i + 1])) break;
        ++i;
      }
      value.push_back(s[i]);
    }
    script.code.push_back(u'\'');
    script.values.push_back(value);
  }
  return script;
}

}  // namespace tavrin::fuzz
