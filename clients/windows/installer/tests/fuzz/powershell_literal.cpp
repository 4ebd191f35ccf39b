// A value placed inside a single-quoted PowerShell string comes back
// unchanged when the script is read the way PowerShell reads it: as UTF-16
// (the command line is converted at CreateProcessW), where any of the five
// single-quote characters followed by another one stands for one character
// and, alone, ends the string.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/quote.h"
#include "base/text.h"
#include "property.h"

namespace {

using tavrin::fuzz::require;

bool singleQuote(char16_t c) { return c == u'\'' || (c >= u'\u2018' && c <= u'\u201B'); }

struct Literal {
  std::u16string value;
  std::u16string rest;  // the script after the closing quote
};

// Reads from just after the opening quote; nothing when the string never
// ends. Of a doubled quote the second one is kept, as PowerShell does.
std::optional<Literal> readLiteral(std::u16string_view s) {
  std::u16string value;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (singleQuote(s[i])) {
      if (i + 1 == s.size() || !singleQuote(s[i + 1]))
        return Literal{value, std::u16string(s.substr(i + 1))};
      ++i;
    }
    value.push_back(s[i]);
  }
  return std::nullopt;
}

}  // namespace

// The reader itself must tell a closing quote from a doubled one.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const auto a = readLiteral(u"it''s'; x");
  const auto b = readLiteral(u"a\u2019\u2018b\u201A rest");
  const auto c = readLiteral(u"open''");
  require(a && a->value == u"it's" && a->rest == u"; x", "reader: doubled apostrophe");
  require(b && b->value == u"a\u2018b" && b->rest == u" rest", "reader: typographic quotes");
  require(!c, "reader: unterminated string");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view value(reinterpret_cast<const char*>(data), size);
  const std::string script =
      "Remove-Item -LiteralPath '" + tavrin::powershellLiteral(value) + "'; exit 0";
  const std::u16string seen = tavrin::toUtf16(script);
  const std::u16string opening = u"Remove-Item -LiteralPath '";
  require(seen.starts_with(opening), "the script opens as written");
  const auto literal = readLiteral(std::u16string_view(seen).substr(opening.size()));
  require(literal.has_value(), "the string ends");
  require(literal->value == tavrin::toUtf16(value), "the value comes back unchanged");
  require(literal->rest == u"; exit 0", "the string ends at its closing quote");
  return 0;
}
